/*
 * Checks how text becomes a Url key: it is parsed, rewritten to one normal form, and then used for
 * joining, parent lookup, comparison and hashing. Tables pair an input with its expected text. One
 * broader test looks for properties instead: normalizing again changes nothing, and equal keys
 * mean equal files as worked out separately by file_identity. Another feeds random fragments to
 * the parser and uses whatever it accepts. ParsedUrl is also edited directly, because its setters
 * must keep the serialization and the bounds of its parts in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "core/url/url.hpp"

using qelvish::core::FatalError;
using qelvish::url::HostKind;
using qelvish::url::ParsedUrl;
using qelvish::url::Url;

namespace {

// Unwraps a parse that has to succeed. EXPECT_TRUE records a failure but does not stop the test,
// so a valid stand-by Url is returned instead of reading a missing value.
Url must(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text << ": " << (u ? "" : u.error().message);
  return u ? *u : Url::main_go_test();
}

struct NormCase {
  const char* in;
  const char* out;
};

// Spelling differences that do not change the file are folded: hex digits go to upper case,
// needless escapes are decoded, trailing slashes and the localhost of a file URL are dropped. An
// escaped "/" stays escaped, so "b%2F..%2Fc" is one segment and its ".." removes nothing.
TEST(UrlNormalForm, Table) {
  const NormCase cases[] = {
      {"file:///C:/Users/x/", "file:///c%3A/Users/x"},
      {"file:///c%3A/x", "file:///c%3A/x"},
      {"file:///C%3A/x", "file:///C%3A/x"},
      {"file:///a/b%41", "file:///a/bA"},
      {"file:///a%2Fb", "file:///a%2Fb"},
      {"file:///a%2f", "file:///a%2F"},
      {"file:///a/b%2F..%2Fc", "file:///a/b%2F..%2Fc"},
      {"file:///a%20b//", "file:///a%20b"},
      {"file:///", "file:///"},
      {"file://///", "file:///"},  // a path of slashes only
      {"file:///a/%7e%3f%23", "file:///a/~%3F%23"},
      {"file:///tmp/a b.go", "file:///tmp/a%20b.go"},
      {"file:///tmp/\xC3\xA4.go", "file:///tmp/%C3%A4.go"},
      {"file:///tmp/%c3%a4.go", "file:///tmp/%C3%A4.go"},
      {"file:///tmp/%e4", "file:///tmp/%E4"},  // not UTF-8: kept as an escape
      {"file:///tmp/100%", "file:///tmp/100%25"},
      {"file:///a/{b}`c`", "file:///a/%7Bb%7D%60c%60"},
      {"file:///a/./b/../c", "file:///a/c"},
      {"FILE://localhost/tmp/a.go", "file:///tmp/a.go"},
      {"file://Server/share/x", "file://server/share/x"},
      {"file:C:\\x\\y", "file:///c%3A/x/y"},
      {"file://D|/x", "file:///d%3A/x"},
      // Only a whole first segment of a file URL is a drive.
      {"file:///C:", "file:///c%3A"},
      {"file:///C:x/y", "file:///C%3Ax/y"},
      {"file:///a/C:/x", "file:///a/C%3A/x"},
      {"untitled:/C:/x", "untitled:/C%3A/x"},
      {"vscode-remote://h/C:/x", "vscode-remote://h/C%3A/x"},
      {"file:///a/b/?q=1#f", "file:///a/b?q=1#f"},
      {"  file:///a\tb\n  ", "file:///ab"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"untitled:/home/a b.go", "untitled:/home/a%20b.go"},
      {"testfs:///main.go", "testfs:///main.go"},
      {"jar:file:/a!/b", "jar:file:/a!/b"},
      {"HTTP://Example.COM:80/a/", "http://example.com/a"},
      {"https://user:pw@h:8080/p?q=1#f", "https://user:pw@h:8080/p?q=1#f"},
      {"http://[0:0::1]:81/", "http://[::1]:81/"},
      {"http://[2001:db8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
      {"http://[1:0::]/", "http://[1::]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},
      {"vscode-remote://ssh-remote+box/home/x/", "vscode-remote://ssh-remote+box/home/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(must(c.in).as_str(), c.out) << c.in;
    // The expected text is parsed too: a normal form that changed when read back could not serve
    // as a stable key.
    EXPECT_EQ(must(c.out).as_str(), c.out) << c.out;
  }
}

// The file a URL names, worked out from the parsed path without the normal form: scheme,
// authority, query and fragment, and every segment decoded to bytes (an escaped "/" stays inside
// its segment), trailing slashes dropped, the drive letter of a file URL in lower case.
std::vector<std::string> file_identity(std::string_view text) {
  auto p = ParsedUrl::parse(text);
  EXPECT_TRUE(p.has_value()) << text;
  // EXPECT_TRUE does not leave the function, so this return guards the accesses below.
  if (!p) return {};
  std::vector<std::string> id = {std::string(p->scheme()), std::string(p->authority()),
                                 std::string(p->query().value_or("<none>")),
                                 std::string(p->fragment().value_or("<none>"))};
  // An opaque path has no segments, so it is compared as written, without decoding.
  if (p->cannot_be_a_base()) {
    id.push_back(std::string(p->path()));
    return id;
  }
  std::vector<std::string> segs;
  std::string_view path = p->path();
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // For the root path "/" this leaves an empty text, and the loop then adds one empty segment.
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    std::size_t slash = path.find('/');
    // Splitting comes before decoding. "/a%2Fb" gives the single segment "a/b", while "/a/b" gives
    // "a" and "b"; decoding first would make the two look alike. For the last segment `slash` is
    // npos, and substr then takes the rest.
    segs.push_back(qelvish::url::percent_decode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // The last condition compares the undecoded path with the decoded segment. "/C:/x" matches and
  // becomes "c:", but "/C%3A/x" has "C%" in that place and keeps its upper case, as the normal
  // form does. The size test has to come first: it keeps substr(1, 2) from throwing on an empty
  // path.
  if (p->scheme() == "file" && segs.size() >= 1 && segs[0].size() == 2 && segs[0][1] == ':' &&
      p->path().substr(1, 2) == segs[0])  // a drive written with a literal ":" only
    segs[0][0] = static_cast<char>(std::tolower(static_cast<unsigned char>(segs[0][0])));
  id.insert(id.end(), segs.begin(), segs.end());
  return id;
}

// The list sets near-identical spellings side by side, such as "a%2Fb", "a/b" and "a%2F", because
// a normal form that decodes or trims too much would merge exactly these.
TEST(UrlNormalForm, FixedPointAndDistinctFilesKeepDistinctKeys) {
  const char* odd[] = {
      "file:///a/b",
      "file:///a%2Fb",
      "file:///a%2fb",
      "file:///a/b/",
      "file:///a%2F",
      "file:///a",
      "file:///a/%2F",
      "file:///a//",
      "file:///a/b%2F..%2Fc",
      "file:///a/c",
      "file:///a/b/../c",
      "file:///a/%2E%2E/c",
      "file:///a/%252E%252E/c",
      "file:///a/%25",
      "file:///a/%",
      "file:///a/%2",
      "file:///a/%41",
      "file:///a/A",
      "file:///a/%5C",
      "file:///a/%5Cb",
      "file:///C:/x",
      "file:///c:/x",
      "file:///C%3A/x",
      "file:///C:x",
      "file:///c%3Ax",
      "file:///C:",
      "file:///C:/",
      "file:///a/C:/x",
      "file:///a/c:/x",
      "file:///%E4",
      "file:///%e4",
      "file:///%C3%A4",
      "file:///Ã¤",
      "file:///a%3Fb",
      "file:///a?b",
      "file:///a%23b",
      "file:///a#b",
      "file:///a%20b",
      "file:///a b",
      "file:///",
      "file:////",
      "file:////x",
      "file:///%2F",
      "file:///%2F%2F",
      "untitled:/C:/x",
      "untitled:/c:/x",
      "untitled:Untitled-1",
      "untitled:a%2Fb",
      "testfs:///main.go",
      "testfs:///a%2Fmain.go",
      "testfs:///a/main.go",
      "http://h/a%2F",
      "http://h/a/",
      "http://h/a",
      "file://h/a",
      "file://localhost/a",
  };
  for (const char* text : odd) {
    auto once = Url::parse(text);
    ASSERT_TRUE(once.has_value()) << text;
    // Normalizes the already normalized parse, while the next check goes through the text again;
    // both must give back the same serialization.
    EXPECT_EQ(Url::normalize(once->parsed()).as_str(), once->as_str()) << text;
    EXPECT_EQ(must(once->as_str()).as_str(), once->as_str()) << text;
  }
  // Compares every pair in one direction: equal keys must mean equal identities. Two different
  // keys for one file would pass here; the table above covers that side.
  for (const char* a : odd) {
    for (const char* b : odd) {
      if (must(a) == must(b)) {
        EXPECT_EQ(file_identity(a), file_identity(b))
            << a << " and " << b << " share the key " << must(a);
      }
    }
  }
}

TEST(UrlParse, FilePathWithNulIsInvalid) {
  const char* bad[] = {"file:///x/a.go%00.txt", "file:///%00", "file://localhost/a%00"};
  for (const char* text : bad) {
    auto u = Url::parse(text);
    // The streamed as_str() is evaluated only when the assertion fails, which is when `u` holds a
    // value. ASSERT rather than EXPECT, because error() below may be read only when there is none.
    ASSERT_FALSE(u.has_value()) << text << " parsed as " << u->as_str();
    EXPECT_TRUE(u.error().message.starts_with("url: ")) << u.error().message;
  }
  // An escaped "%" followed by zeros is no NUL; other schemes keep their bytes.
  EXPECT_EQ(must("file:///a%2500").as_str(), "file:///a%2500");
  EXPECT_EQ(must("untitled:/a%00").as_str(), "untitled:/a%00");
}

TEST(UrlParse, TextThatIsNotAUrlIsAnErrorValue) {
  const char* bad[] = {"",
                       "   ",
                       "not a url",
                       "/home/x/a.go",
                       "1http://x",
                       "http://",
                       "http://a b/",
                       "http://h:99999/",
                       "http://h:8o/",
                       "http://[::1/",
                       "http://[1:2:3:4:5:6:7:8:9]/",
                       "http://1.2.3.256/",
                       "s://@/x",
                       "file://a<b/x"};
  for (const char* text : bad) {
    auto u = Url::parse(text);
    ASSERT_FALSE(u.has_value()) << text << " parsed as " << u->as_str();
    EXPECT_TRUE(u.error().message.starts_with("url: ")) << u.error().message;
  }
  // For text that is not a URL, parse returns an error value, while parse_own throws.
  EXPECT_THROW(Url::parse_own("::"), FatalError);
}

// Joins one to ten pieces at random, chosen to hit delimiters, drive letters, broken escapes and
// partial UTF-8. Rejection is a valid outcome; the checks apply to what was accepted.
TEST(UrlParse, OddTextNeverBreaksAnInvariant) {
  // The NUL piece needs its explicit length: built from the literal alone, a string_view would
  // stop at the NUL and be empty.
  const std::string_view pieces[] = {"file:",
                                     "untitled:",
                                     "http:",
                                     "s:",
                                     "/",
                                     "//",
                                     "\\",
                                     "?",
                                     "#",
                                     "%",
                                     "%2e",
                                     "%2F",
                                     "%ZZ",
                                     ".",
                                     "..",
                                     "@",
                                     ":",
                                     "[",
                                     "]",
                                     "::1",
                                     "C:",
                                     "|",
                                     "a",
                                     "\xC3",
                                     "\xA4",
                                     "\xFF",
                                     " ",
                                     "\t",
                                     std::string_view("\0", 1),
                                     "localhost",
                                     "0x7f",
                                     "9"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    auto u = Url::parse(text);
    // The calls that follow drop their results; they are there to show that no accepted URL makes
    // them throw or crash.
    if (!u) continue;
    (void)u->segments();
    (void)u->last_segment();
    (void)u->has_dot_segment();
    if (auto p = u->parent()) {
      EXPECT_TRUE(p->is_parent_of(*u) || p->path().empty()) << text;
    }
    // join_segment throws on a URL with an opaque path, hence the condition.
    if (!u->parsed().cannot_be_a_base()) (void)u->join_segment("x y");
    // The serialization parses again.
    EXPECT_TRUE(Url::parse(u->as_str()).has_value()) << text << " -> " << u->as_str();
  }
}

// Naming localhost in a file URL leaves an empty host rather than a missing one, so host_kind() is
// Empty and not None.
TEST(UrlParse, Parts) {
  auto f = must("file://localhost/tmp/a.go");
  EXPECT_EQ(f.scheme(), "file");
  EXPECT_EQ(f.parsed().host_kind(), HostKind::Empty);
  EXPECT_EQ(f.authority(), "");
  EXPECT_EQ(f.path(), "/tmp/a.go");
  EXPECT_FALSE(f.parsed().query().has_value());

  // A bare "?" or "#" counts as present with empty text, which is different from nullopt.
  auto q = must("file:///a?#");
  ASSERT_TRUE(q.parsed().query().has_value());
  EXPECT_EQ(*q.parsed().query(), "");
  ASSERT_TRUE(q.parsed().fragment().has_value());
  EXPECT_EQ(*q.parsed().fragment(), "");

  // authority() keeps the user and the non-default port, while host() covers the name alone; the
  // host is lower-cased in both.
  auto h = must("https://u@Host:8443/p?x=1");
  EXPECT_EQ(h.authority(), "u@host:8443");
  EXPECT_EQ(h.parsed().host(), "host");
  EXPECT_EQ(h.parsed().host_kind(), HostKind::Domain);
  EXPECT_EQ(h.parsed().port(), 8443);
  EXPECT_EQ(*h.parsed().query(), "x=1");

  EXPECT_EQ(must("http://10.0.0.1/").parsed().host_kind(), HostKind::Ipv4);
  EXPECT_EQ(must("file://host/x").parsed().host_kind(), HostKind::Domain);

  auto u = must("untitled:Untitled-1");
  EXPECT_EQ(u.parsed().host_kind(), HostKind::None);
  EXPECT_TRUE(u.parsed().cannot_be_a_base());
  EXPECT_EQ(u.path(), "Untitled-1");
}

TEST(UrlParsed, PathSetterAndSegmentEditor) {
  auto p = ParsedUrl::parse("file:///a?q#f");
  ASSERT_TRUE(p);
  // The ".." removes "x y" and leaves "/z?#". The "?" and "#" are escaped to "%3F" and "%23",
  // otherwise they would start a new query and fragment ahead of the existing "?q#f".
  p->set_path("/x y/../z?#");
  EXPECT_EQ(p->as_str(), "file:///z%3F%23?q#f");
  EXPECT_TRUE(p->push_segment("a/b"));
  EXPECT_EQ(p->path(), "/z%3F%23/a%2Fb");
  // The first pop removes "a%2Fb" as one segment and the second removes "z%3F%23". The path ends
  // as "/", and the query and fragment survive the shorter text.
  EXPECT_TRUE(p->pop_segment());
  EXPECT_TRUE(p->pop_segment());
  EXPECT_EQ(p->as_str(), "file:///?q#f");

  // Without a host a path beginning with "//" needs a guard so it is not read as a host.
  auto s = ParsedUrl::parse("s:/a");
  ASSERT_TRUE(s);
  s->set_path("//x");
  EXPECT_EQ(s->as_str(), "s:/.//x");
  EXPECT_EQ(s->path(), "//x");
  EXPECT_EQ(ParsedUrl::parse(s->as_str())->as_str(), "s:/.//x");
  // "/y" cannot be mistaken for a host, so the earlier guard has to disappear along with the old
  // path.
  s->set_path("/y");
  EXPECT_EQ(s->as_str(), "s:/y");

  auto o = ParsedUrl::parse("untitled:x");
  ASSERT_TRUE(o);
  o->set_path("/y");
  EXPECT_EQ(o->as_str(), "untitled:x");
  EXPECT_FALSE(o->push_segment("y"));
  EXPECT_FALSE(o->pop_segment());
}

// A name is taken literally, not as URL text: "%41" becomes "%2541" and does not turn into "A".
// Tabs and line breaks must be escaped before any parsing, because the parser drops them when raw,
// as "a\tb" becoming "ab" in the first table shows.
TEST(UrlOps, JoinSegment) {
  struct {
    const char* folder;
    std::string name;
    const char* out;
  } cases[] = {
      {"file:///a", "b c", "file:///a/b%20c"},
      {"file:///a", "x\ty", "file:///a/x%09y"},
      {"file:///a", "x\r\ny", "file:///a/x%0D%0Ay"},
      {"file:///a", "..", "file:///a"},
      {"file:///a", ".", "file:///a"},
      {"file:///a", "b:c#?", "file:///a/b%3Ac%23%3F"},
      {"file:///a", "a\\b", "file:///a/a%5Cb"},
      {"file:///a", "50%", "file:///a/50%25"},
      {"file:///a", "%41", "file:///a/%2541"},
      {"file:///", "x", "file:///x"},
      {"file:///", "x\ty", "file:///x%09y"},
      {"file:///C:", "go.mod", "file:///c%3A/go.mod"},
      {"testfs:///", "main.go", "testfs:///main.go"},
  };
  for (const auto& c : cases) {
    auto j = must(c.folder).join_segment(c.name);
    EXPECT_EQ(j.as_str(), c.out) << c.folder << " + " << c.name;
    // last_segment() decodes, so it returns the name exactly as given. "." and ".." add nothing,
    // and the last segment is then the folder's own "a".
    EXPECT_EQ(j.last_segment(), c.name == "." || c.name == ".." ? "a" : c.name) << c.out;
  }
  EXPECT_THROW(must("untitled:x").join_segment("y"), FatalError);
}

// The root and opaque URLs have no parent, which ends a walk upwards. A query and fragment are
// carried over to the parent.
TEST(UrlOps, ParentLastSegmentSegments) {
  EXPECT_EQ(must("file:///a/b").parent()->as_str(), "file:///a");
  EXPECT_EQ(must("file:///a").parent()->as_str(), "file:///");
  EXPECT_FALSE(must("file:///").parent().has_value());
  EXPECT_FALSE(must("untitled:x").parent().has_value());
  EXPECT_EQ(must("file:///a/b?q#f").parent()->as_str(), "file:///a?q#f");
  // The parent keeps the form it came from.
  auto p = ParsedUrl::parse("file:///C:/a");
  ASSERT_TRUE(p);
  EXPECT_EQ(Url(*p).parent()->as_str(), "file:///c%3A");

  EXPECT_EQ(must("file:///a/b%20c").last_segment(), "b c");
  EXPECT_EQ(must("file:///").last_segment(), "");
  EXPECT_EQ(must("file:///a/%E4").last_segment(), "\xEF\xBF\xBD");  // not UTF-8
  EXPECT_EQ(must("untitled:Untitled-1").last_segment(), "Untitled-1");
  // Overlong forms and surrogates are not UTF-8 either.
  EXPECT_EQ(qelvish::url::decode_segment("a%C0%AFb"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // These three bytes would encode the surrogate U+D800. None of them starts a valid sequence, so
  // there are three replacements, not one.
  EXPECT_EQ(qelvish::url::decode_segment("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // The four escapes form one valid character, and the final "%" stays because no hex digits
  // follow it.
  EXPECT_EQ(qelvish::url::decode_segment("%F0%9F%98%80%"), "\xF0\x9F\x98\x80%");

  using V = std::vector<std::string>;
  // The root has one empty segment, while an opaque path or an empty one has no segments at all.
  EXPECT_EQ(must("file:///").segments(), V{""});
  EXPECT_EQ(must("file:///a/b%20c/d").segments(), (V{"a", "b c", "d"}));
  EXPECT_EQ(must("untitled:x").segments(), V{});
  EXPECT_EQ(must("testfs://h").segments(), V{});

  // A dot counts only at the start of a segment, so "b.c" does not match, and an opaque path such
  // as ".x" has no segment to test.
  EXPECT_TRUE(must("file:///a/.git/x").has_dot_segment());
  EXPECT_TRUE(must("file:///a/.x.proto").has_dot_segment());
  EXPECT_FALSE(must("file:///a/b.c/x").has_dot_segment());
  EXPECT_FALSE(must("untitled:.x").has_dot_segment());
}

// The relation is strict and goes by whole segments: "/a" contains "/a/b" but neither itself nor
// "/ab", although the text of "/ab" begins with "/a". Scheme and host must match as well, and a
// query on the same path does not make a URL a child.
TEST(UrlOps, IsParentOf) {
  struct {
    const char* folder;
    const char* url;
    bool inside;
  } cases[] = {
      {"file:///a", "file:///a/b", true},    {"file:///a", "file:///a/b/c", true},
      {"file:///a", "file:///ab", false},    {"file:///a", "file:///a", false},
      {"file:///a", "file:///a?x", false},   {"file:///", "file:///x", true},
      {"file:///", "file:///", false},       {"file:///", "file://host/x", false},
      {"file:///a", "testfs:///a/b", false}, {"file://h/a", "file://h/a/b", true},
      {"testfs://", "testfs:///x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(must(c.folder).is_parent_of(must(c.url)), c.inside) << c.folder << " " << c.url;
}

TEST(UrlKeys, EqualityHashOrder) {
  auto a1 = must("file:///C:/x/");
  auto a2 = must("file:///c%3a/x");
  // same_instance() tells separately made objects apart even when they compare equal.
  EXPECT_FALSE(a1.same_instance(a2));
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1.hash(), a2.hash());
  EXPECT_EQ(a1 <=> a2, std::strong_ordering::equal);
  EXPECT_NE(Url::main_go_test(), must("testfs:///main.go/x"));
  EXPECT_FALSE(Url::main_go_test().same_instance(Url::main_go_test()));

  std::vector<Url> v{must("file:///b"), must("file:///a/b"), must("file:///a")};
  // A folder sorts before what lies in it: "/a" is a prefix of "/a/b", and both come before "/b".
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v[0].as_str(), "file:///a");
  EXPECT_EQ(v[1].as_str(), "file:///a/b");
  EXPECT_EQ(v[2].as_str(), "file:///b");

  // Finding `a2` in a set that holds `a1` needs both equality and equal hashes, so spelling
  // variants of one file share an entry.
  std::unordered_set<Url> set{a1};
  EXPECT_TRUE(set.contains(a2));
  EXPECT_EQ(qelvish::core::format("<{}>", a1), "<file:///c%3A/x>");
}

}  // namespace
