/*
 * Feeds small attribute texts to read_meta_text, read_meta_file and set_attribute and checks the
 * resulting list of key and value pairs. The list is an ordered vector, so the tests pin the place
 * of each entry as well as its value. Parsed data goes back through text() and the parser to show
 * that nothing is lost, and refused input must give the exact message of a vx::Error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_meta.h"
#include "error.h"
#include "test_support.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using ::testing::ThrowsMessage;
using ::testing::StrEq;

TEST(DatasetMeta, KeyValueLinesReadInTheirOrder) {
    struct Case {
        const char* name;
        std::string text;
        Entries want;
    } cases[] = {
        {"plain", "title = Station 12, cast 3\ninstitution=Brenvik Marine Lab\n",
         {{"title", "Station 12, cast 3"}, {"institution", "Brenvik Marine Lab"}}},
        // Comments, empty lines, Windows line ends, no line end at the end.
        {"comments and spaces", "# for the data centre\r\n\r\n  creator_name\t=  A. Person \r\nlicense = CC-BY-4.0",
         {{"creator_name", "A. Person"}, {"license", "CC-BY-4.0"}}},
        // A value may hold '=' and be empty; a key given again keeps its place with the new value.
        {"equals and repeats", "references = doi=10.1000/1\nsummary =\ntitle = a\nreferences = b\n",
         {{"references", "b"}, {"summary", ""}, {"title", "a"}}},
        {"nothing", "\n# only a comment\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name given here serves the messages and takes no part in equality: the second read
        // below passes another one and must still compare equal.
        const vx::core::DatasetMeta m = vx::core::read_meta_text(c.text, "meta.txt");
        EXPECT_EQ(m.entries, c.want);
        // What text() writes reads back the same.
        EXPECT_EQ(vx::core::read_meta_text(m.text(), "again"), m);
    }
}

TEST(DatasetMeta, ABadLineNamesTheFileAndTheLine) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"title = x\nStation 12\n", "meta.txt, line 2: expected key = value, found \"Station 12\"."},
        {"# c\n2nd = x\n",
         "meta.txt, line 2: \"2nd\" cannot name an attribute: use letters, digits and underscores, beginning with a "
         "letter."},
        {"creator name = x\n",
         "meta.txt, line 1: \"creator name\" cannot name an attribute: use letters, digits and underscores, beginning "
         "with a letter."},
        {" = x\n",
         "meta.txt, line 1: \"\" cannot name an attribute: use letters, digits and underscores, beginning with a "
         "letter."},
    };
    for (const Case& c : cases)
        EXPECT_THAT([&] { vx::core::read_meta_text(c.text, "meta.txt"); }, ThrowsMessage<vx::Error>(StrEq(c.error)));
}

TEST(DatasetMeta, FileAndAttributesOverIt) {
    vxtest::TempDir dir;
    vx::core::DatasetMeta m =
        vx::core::read_meta_file(dir.write("m.txt", "title = From the file\nproject = P1\n"));
    // The split is at the first '=', so "title=Given=later" leaves "Given=later" as the value. The
    // key title is already present and keeps its first place, while keywords is new and goes to
    // the end.
    vx::core::set_attribute(m, "title=Given=later");
    vx::core::set_attribute(m, " keywords = ocean optics ");
    EXPECT_EQ(m.entries, (Entries{{"title", "Given=later"}, {"project", "P1"}, {"keywords", "ocean optics"}}));
    EXPECT_THAT([&] { vx::core::set_attribute(m, "title"); },
                ThrowsMessage<vx::Error>(StrEq("\"title\" is not KEY=VALUE, such as title=\"Station 12, cast 3\".")));
    EXPECT_THAT([&] { vx::core::read_meta_file(dir.path("none.txt")); },
                ThrowsMessage<vx::Error>(StrEq("Unable to open the metadata file " + dir.path("none.txt") + ".")));
}

}  // namespace
