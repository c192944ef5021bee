/*
 * Exercises Diag from its raw form to what an editor receives: the text hash, the conversion to an
 * LSP diagnostic, the JSON payload made of id and data, the typed readers that turn a payload back
 * into a struct, and the search for a duplicate finding. Many cases compare dumped JSON as exact
 * text, which works because nlohmann::json objects keep their keys sorted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/checker/diag.hpp"

namespace qelvish::go_checker {
namespace {

using nlohmann::json;

TEST(TextHash, SipHash13WithZeroKeys) {
  // Reference values: SipHash-1-3 with zero keys, as computed by an independent implementation.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"abc", 13851880170939887858ULL},
      {"hello world", 12804282289674824842ULL},
      {"package p\n", 3664231334179723242ULL},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(siphash13_zero_keys(text), want) << text;
    // text_hash is the low 32 bits of the 64-bit hash; the cast drops the upper half.
    EXPECT_EQ(text_hash(text), static_cast<std::uint32_t>(want)) << text;
  }
  // Only the bytes count; every length class of the last block differs.
  std::string s;
  std::uint64_t prev = siphash13_zero_keys(s);
  // SipHash reads 8-byte blocks, so lengths 1 to 20 cross a block boundary at 8 and 16 and leave
  // every possible remainder. Each hash is compared only with the one before it.
  for (int i = 0; i < 20; ++i) {
    s.push_back('a');
    const std::uint64_t h = siphash13_zero_keys(s);
    EXPECT_NE(h, prev) << i;
    prev = h;
  }
}

TEST(Diag, ProtocolForm) {
  // The second line holds a character outside the BMP: two UTF-16 units.
  const std::string text = "ab\n\xF0\x9F\x98\x80x yz\n";
  pos_conv::LineIndex idx(text);
  // Offsets are in bytes: "ab\n" takes 3 and the UTF-8 character 4, so 'x' starts at 7 with length
  // 1. The expected column is 2, not 4, because the protocol position counts UTF-16 units.
  Diag d = Diag::simple("bad", 3 + 4, 1);  // the 'x'
  lsp::Diagnostic p = to_lsp_diagnostic(d, idx, 7, 42);
  EXPECT_EQ(p.range.start, (lsp::Position{1, 2}));
  EXPECT_EQ(p.range.end, (lsp::Position{1, 3}));
  EXPECT_EQ(p.severity, 1);
  EXPECT_EQ(p.source, "zorvantic");
  EXPECT_EQ(p.message, "bad");
  EXPECT_FALSE(p.tags);
  EXPECT_FALSE(p.code);
  // The protocol data is an array: the finding's own payload, then the last two arguments of
  // to_lsp_diagnostic. A finding without data writes null there, and an absent third argument is
  // written as null too, as the second half of the test shows.
  EXPECT_EQ(p.data->dump(), R"([{"data":null,"id":"simple.diag"},7,42])");

  Diag h = Diag::with_node("old", DiagSeverity::Hint, core::TextRange{0, 0}, "x.y", core::NodeId{5},
                           {DiagTag::Unnecessary, DiagTag::Deprecated});
  p = to_lsp_diagnostic(h, idx, std::nullopt, 1);
  EXPECT_EQ(p.range.start, p.range.end);
  EXPECT_EQ(p.severity, 4);
  EXPECT_EQ(p.tags, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(p.code, (std::variant<std::int32_t, std::string>("x.y")));
  EXPECT_EQ(p.data->dump(), R"([{"data":5,"id":"x.y"},null,1])");
}

TEST(Diag, DiagnosticDataForms) {
  Diag d;
  d.id = "unused.write";
  d.data = json::parse(R"({"is_decl": true, "id": 12})");
  // The keys come out sorted, so "id" precedes "is_decl" although the input has them the other way
  // round.
  EXPECT_EQ(d.diagnostic_data().dump(), R"({"data":{"id":12,"is_decl":true},"id":"unused.write"})");

  // A payload is read from an object holding a string id and data, with other keys ignored, or
  // from an array of the two. Data that is present but null is accepted, while missing data is
  // not, so the two must not be merged into one case.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"id": "a", "data": [1], "other": 2})", "a [1]"},
      {R"(["a", {"k": 1}])", R"(a {"k":1})"},
      {R"({"id": "a", "data": null})", "a null"},
      {R"({"id": "a"})", std::nullopt},
      {R"({"data": 1})", std::nullopt},
      {R"({"id": 3, "data": 1})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"("a")", std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    auto got = DiagnosticData::from_value(json::parse(in));
    EXPECT_EQ(got ? std::optional(got->id + " " + got->data.get().dump()) : std::nullopt, want)
        << in;
  }
}

TEST(Diag, TypedReaders) {
  auto mk = [](std::string id, const char* data) {
    Diag d;
    d.id = std::move(id);
    d.data = json::parse(data);
    return d;
  };
  // Struct data can be read by field name or as an array in field order, so reordering the fields
  // changes what the array form means.
  EXPECT_EQ(mk("unused.write", R"({"id": 12, "is_decl": true})").unused_write_data(),
            (UnusedWriteData{core::NodeId{12}, true}));
  EXPECT_EQ(mk("unused.write", "[3, false]").unused_write_data(),
            (UnusedWriteData{core::NodeId{3}, false}));
  // Another identifier: none, whatever the data.
  EXPECT_FALSE(mk("unused.import", R"({"id": 12, "is_decl": true})").unused_write_data());
  EXPECT_EQ(mk("unused.import", "9").unused_import_node(), core::NodeId{9});
  // Node ids that do not fit give no result instead of wrapping: a negative number, a string, and
  // below 4294967296, which is 2^32 and one more than 32 bits can hold.
  EXPECT_FALSE(mk("unused.import", "-1").unused_import_node());
  EXPECT_FALSE(mk("unused.import", "\"9\"").unused_import_node());
  EXPECT_FALSE(mk("broken.ref", "4294967296").broken_ref_node());
  EXPECT_EQ(mk("broken.ref", "4").broken_ref_node(), core::NodeId{4});
  EXPECT_EQ(mk("inspection.redundant.paren", "4").redundant_paren_node(), core::NodeId{4});
  EXPECT_EQ(mk("unreacheable.write", "4").unreachable_write_node(), core::NodeId{4});

  const UnhandledErrorData none{core::NodeId{3}, 2, std::nullopt};
  EXPECT_EQ(
      mk("inspection.ignore.err", R"({"expr_stmt_id": 3, "res_count": 2})").unhandled_error_data(),
      none);
  // A missing ret_count and an explicit null read alike, whereas res_count is required, as the
  // last case of this group shows.
  EXPECT_EQ(mk("inspection.ignore.err", R"({"expr_stmt_id": 3, "res_count": 2, "ret_count": null})")
                .unhandled_error_data(),
            none);
  EXPECT_EQ(mk("inspection.ignore.err", "[3, 2, 1]").unhandled_error_data(),
            (UnhandledErrorData{core::NodeId{3}, 2, 1}));
  EXPECT_FALSE(mk("inspection.ignore.err", R"({"expr_stmt_id": 3})").unhandled_error_data());

  // Written forms round-trip; the kind is a string.
  const CouldBeIteratedOverData it{core::NodeId{8}, IterableKind::Channel};
  EXPECT_EQ(Diag::data_of(it).dump(), R"({"expr_stmt_id":8,"kind":"Channel"})");
  Diag c = mk("could.be.iterated.over", "null");
  c.data = Diag::data_of(it);
  EXPECT_EQ(c.could_be_iterated_over_data(), it);
  c.data = json::parse(R"({"expr_stmt_id": 8, "kind": 2})");
  EXPECT_FALSE(c.could_be_iterated_over_data());
  EXPECT_EQ(Diag::data_of(UnhandledErrorData{core::NodeId{1}, 2, std::nullopt}).dump(),
            R"({"expr_stmt_id":1,"res_count":2,"ret_count":null})");
}

TEST(Diag, Duplicates) {
  Diag a = Diag::duplicate(0, 7, DuplicateData{1, 10});
  Diag b = Diag::duplicate(3, 5, DuplicateData{2, 20});
  Diag c = Diag::duplicate(9, 5, DuplicateData{3, 30});
  EXPECT_EQ(a.message, "Duplicate");
  EXPECT_EQ(a.severity, DiagSeverity::Info);
  EXPECT_EQ(a.diagnostic_data().dump(),
            R"({"data":{"idt":1,"idx":10},"id":"analyze.duplicates:duplicate"})");
  std::vector<Diag> list = {Diag::simple("x", 0, 1), a, b, c};
  auto got = find_duplicate_diag(list);
  ASSERT_TRUE(got);
  // The result is b, neither the first duplicate nor the last: it has 5 against a's 7 and stands
  // before c, which ties with it. Its index is 2 because the plain finding sits at 0. The returned
  // pointer leads into the list, so the list must outlive it.
  EXPECT_EQ(got->first, &list[2]);
  EXPECT_EQ(got->second, (DuplicateData{2, 20}));
  EXPECT_FALSE(find_duplicate_diag({Diag::simple("x", 0, 1)}));
}

}  // namespace
}  // namespace qelvish::go_checker
