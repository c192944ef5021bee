#pragma once
// What the compile and behaviour oracles share: the settings with every switch on, the search
// for every action the registered commands offer over a package (at each token, at each
// selectable node, and with each diagnostic of the inspections or of a command that reports
// diagnostics), and the editor placeholders a result leaves for the user to type over.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "go/code_cmd/raw_cmd.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/registry/registry.hpp"

namespace qelvish::go_code_cmds::oracle {

// Full-protocol mode and every client flag on: every command group, every inspection.
go_config::GoLsConfig every_flag_on();

struct Offer {
  go_code_cmd::CmdRange range;
  go_code_cmd::CmdAction action;
  std::size_t file = 0;  // index into the package's files
};

struct PackOffers {
  // Distinct enabled actions by command id, in the order met.
  std::map<std::string, std::vector<Offer>> by_cmd;
  // Per command: the requests (sites) at which it offered at least one action.
  std::map<std::string, std::size_t> sites_by_cmd;
  // Per inspection id: the diagnostics found, and the actions first offered with one of them
  // (the quick fixes: tokens and selections are asked before the diagnostics).
  std::map<std::string, std::size_t> diags_by_id, fixes_by_id;
  std::size_t sites = 0;            // requests asked
  std::vector<std::string> faults;  // offers that failed
};

struct OfferOptions {
  // Commands whose actions are kept; all when empty.
  std::function<bool(std::string_view)> want;
  // Every selection_step-th distinct node range is asked as a selection (1: all of them).
  std::size_t selection_step = 1;
};

// Asks the registry over every built file of `pack`: at each token start (empty range), at the
// range of every `selection_step`-th distinct syntax node, and at each diagnostic of the
// registry's checkers and of the diagnostics that commands add (their first action per file is
// run to find out). Each site is asked without types and with `checker`, as the automatic and
// the invoked requests do.
PackOffers collect_offers(const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& pack,
                          const go_ls::Registry& reg, go_code_cmd::CmdChecker* checker,
                          const OfferOptions& opts);

// The byte ranges of `r`'s document (its new text `after`) that the result leaves for the user
// to type over: a non-empty selection it sets, the name at an offset where it starts a rename.
std::vector<go_code_cmd::ByteRange> placeholders(const go_code_cmd::CodeCmdResult& r,
                                                 std::string_view after);

// The byte ranges of the top-level declarations of a file, as line ranges [first, last].
struct LineSpan {
  std::uint64_t first = 0, last = 0;
};
std::vector<LineSpan> top_level_lines(const go_lang::GoFile& file);

// A one-line description of an offer: package/file:offset id args.
std::string where_of(const go_lang::GoPack& pack, const Offer& o);

}  // namespace qelvish::go_code_cmds::oracle
