/*
 * Runs a table of answers through TidyCallerName and expects either the tidied name or an empty
 * text, which stands for a refusal; A.-' is refused despite its four characters because only one
 * is a letter or digit.
 */
#include "door/caller_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace door {
namespace {

using kit::Text;

TEST(TidyCallerNameTest, KeepsANameWithItsBlanksTidiedAndRefusesWhatIsNone) {
  struct Case {
    std::string answer;
    std::string name;  // empty: refused
  };
  for (const Case& c : std::vector<Case>{
           {"ADA LOVELACE", "ADA LOVELACE"},
           {"  ADA   LOVELACE  ", "ADA LOVELACE"},
           {"O'NEILL-SMITH JR.", "O'NEILL-SMITH JR."},
           {"R2", "R2"},
           {"", ""},
           {"     ", ""},
           {"A", ""},
           {"A.-' ", ""},
           {" A  ", ""},
       }) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(TidyCallerName(Text(c.answer)), Text(c.name));
  }
}

}  // namespace
}  // namespace door
