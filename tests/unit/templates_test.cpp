#include "core/select/templates.h"

#include <gtest/gtest.h>

#include <string>

namespace fcore {
namespace {

constexpr size_t name_room = 256;  // name_max + 1

struct BuildCase {
  std::string_view source;
  std::string_view tmpl;
  std::string_view built;
};

void expect_built(const BuildCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const BuildCase& c = cases[i];
    std::string built = "left over";
    EXPECT_TRUE(build_name(c.source, c.tmpl, name_room, built))
        << "source \"" << c.source << "\" template \"" << c.tmpl << "\"";
    EXPECT_EQ(built, c.built) << "source \"" << c.source << "\" template \"" << c.tmpl << "\"";
  }
}

TEST(BuildName, WorkedResults) {
  const BuildCase cases[] = {
      {"FOO.TXT", "*", "FOO.TXT"},
      {"FOO.TXT", "*.*", "FOO.TXT"},
      {"README", "*.*", "README."},
      {"FOO.TXT", "*.BAK", "FOO.BAK"},
      {"FOO", "*.BAK", "FOO.BAK"},
      {"A.B.C", "*.BAK", "A.BAK"},
      {"FOO.TXT", "*~._OLD.*", "FOO_OLD.TXT"},
      {"FOO.TXT", "NEW_*", "NEW_FOO.TXT"},
      {"FOO.TXT", "*_OLD", "FOO.TXT_OLD"},
      {"FOO.TXT", "??*", "FOO.TXT"},
      {"FOO.TXT", "X?Y", "XFY"},
      {"FOO.TXT", "?~?", "FO"},
      {"FOO.TXT", "#.*", ".TXT"},
      {"FOO.TXT", "*~.TXT", "FOOTXT"},
      {"FOO.TXT", "*O~*", "FO.TXT"},
      {"FOO.TXT", "#Q*", "Q"},
      {"FOO.TXT", "*Q.X", "FOO.TXTQ.X"},
      {"STATUS.C", "#T*", "TATUS.C"},
      {"STATUS.C", "#~T*", "ATUS.C"},
      {"ABCDEF.TXT", "~~~XXX", "XXX"},
      {"ABCDEF.TXT", "~~~XXX*", "XXXDEF.TXT"},
      {"A#B", "*#X", "A#X"},
  };
  expect_built(cases, std::size(cases));
}

TEST(BuildName, EdgeCases) {
  const BuildCase cases[] = {
      {"FOO.TXT", "", "FOO.TXT"},  // an empty template copies the name
      {"FOO.TXT", "***.**", "FOO.TXT"},
      {"FOO.TXT", "##.*", ".TXT"},
      {"FOO.TXT", "*#", "FOO.TXT"},  // the stop "#" is not in the source: it stays a hash
      {"A#B", "*#*", "A#B"},
      {"FOO.TXT", "*?", "FOO.TXT"},  // "?" stops the star, then finds no character
      {"AB", "????", "AB"},
      {"AB", "~~~~X", "X"},
      {"FOO.TXT", "#~.", ""},
      {"FOO.TXT", "#", ""},
      {"FOO.TXT", "*~", "FOO.TXT"},
      {"A~B", "*~~*", "AB"},  // the stop of "*~" is the second "~"
      {"F[1].TXT", "*", "F[1].TXT"},  // wildcards of patterns pass unchanged
  };
  expect_built(cases, std::size(cases));
}

TEST(BuildName, NamesWithBackslashesStayOneName) {
  const BuildCase cases[] = {
      {"..\\victim.txt", "*", "..\\victim.txt"},
      {"a\\b", "*.bak", "a\\b.bak"},
      {"x\\..\\y", "?*", "x\\..\\y"},
  };
  expect_built(cases, std::size(cases));
}

TEST(BuildName, DotNamesCannotBeBuilt) {
  std::string built;
  EXPECT_FALSE(build_name("..x", "*~x", name_room, built));
  EXPECT_FALSE(build_name("a.b", "~.", name_room, built));
  EXPECT_FALSE(build_name("ab", "..", name_room, built));
  EXPECT_TRUE(build_name("..x", "*", name_room, built));
  EXPECT_EQ(built, "..x");
}

TEST(BuildName, Utf8Characters) {
  const BuildCase cases[] = {
      {"Äpfel", "?~?", "Äf"},
      {"ÄÖÜ.txt", "~??", "ÖÜ"},
      {"AöBöC", "*~ö*", "ABöC"},
      {"AöBöC", "#ö*", "öBöC"},
      {"AöBöC", "#~ö#~ö*", "C"},
      {"A.b", "*.€", "A.€"},
      {"ä\xC3Y", "*\xC3X", "ä\xC3X"},  // a stray byte stops only at itself, not inside "ä"
      {"\xC3\xA4", "?", "\xC3\xA4"},
      {"\xC3Y", "?", "\xC3"},
  };
  expect_built(cases, std::size(cases));
}

TEST(BuildName, Room) {
  const std::string a200(200, 'A');
  std::string built;

  EXPECT_TRUE(build_name(a200, "*" + std::string(55, 'X'), name_room, built));
  EXPECT_EQ(built.size(), 255u);
  EXPECT_FALSE(build_name(a200, "*" + std::string(56, 'X'), name_room, built));
  EXPECT_FALSE(build_name(std::string(256, 'A'), "*", name_room, built));  // star cut short
  EXPECT_FALSE(build_name(std::string(255, 'A'), "*.", name_room, built));  // the stop to write

  // A full name followed only by stars and hashes that write nothing more is complete.
  EXPECT_TRUE(build_name(std::string(255, 'A'), "*#*", name_room, built));
  EXPECT_EQ(built, std::string(255, 'A'));
  // Anything else after a full name fails, even an element with nothing to take.
  EXPECT_FALSE(build_name(std::string(255, 'A'), "*?", name_room, built));
  EXPECT_FALSE(build_name(std::string(255, 'A'), "*#X", name_room, built));
  // A trailing star that still has source characters to copy fails rather than cut the name.
  EXPECT_FALSE(build_name(std::string(250, 'A') + "XBC", "QQQQ*X*", name_room, built));
  EXPECT_TRUE(build_name(std::string(250, 'A') + "XBC", "QQ*X*", name_room, built));
  EXPECT_EQ(built, "QQ" + std::string(250, 'A') + "XBC");

  // Characters are never split to fit.
  std::string umlauts;
  for (int i = 0; i < 127; ++i) umlauts += "ä";
  EXPECT_TRUE(build_name(umlauts, "*X", name_room, built));
  EXPECT_EQ(built.size(), 255u);
  EXPECT_FALSE(build_name(umlauts, "*XY", name_room, built));
  EXPECT_TRUE(build_name(umlauts, "X*", name_room, built));
  EXPECT_FALSE(build_name(umlauts, "XX*", name_room, built));
  EXPECT_FALSE(build_name(umlauts, "XX" + std::string(127, '?'), name_room, built));
  EXPECT_FALSE(build_name(std::string(254, 'A'), "*€", name_room, built));

  EXPECT_TRUE(build_name("FOO", "*", 4, built));
  EXPECT_FALSE(build_name("FOO", "*", 3, built));
  EXPECT_FALSE(build_name("FOO", "*", 0, built));
}

}  // namespace
}  // namespace fcore
