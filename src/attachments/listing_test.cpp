/*
 * Tests the attachment folder helpers: where the folder comes from, which files a listing yields
 * and in what order, how many it keeps, and which entries get a preview URI. Each listing test
 * fills a throwaway TempDir and compares list_attach_dir's names with an expected list.
 */
#include "attachments/attach_dir.h"
#include "attachments/listing.h"
#include "attachments/test_support.h"

#include <algorithm>
#include <glib.h>
#include <gtest/gtest.h>

namespace chat::attachments {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names_of(const std::vector<PickerEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

// Lower-cases UTF-8 through GLib, whose new buffer must be freed; it is the case-blind sort key
// for the reference list.
std::string lower(const std::string& text)
{
    gchar* down = g_utf8_strdown(text.c_str(), -1);
    std::string out = down;
    g_free(down);
    return out;
}

TEST(AttachDir, TheVariableWinsWheneverItIsSetEvenEmpty)
{
    // An empty environment gives the default folder; the next cases show any set value wins, even
    // an empty one, which yields an empty path.
    EXPECT_EQ(attach_dir(identity::xdg::fixed_environment({})), fs::path("/var/workspace"));
    EXPECT_EQ(
        attach_dir(identity::xdg::fixed_environment({{"RUVO_CHAT_ATTACH_DIR", "/srv/files"}})),
        fs::path("/srv/files"));
    EXPECT_EQ(attach_dir(identity::xdg::fixed_environment({{"RUVO_CHAT_ATTACH_DIR", ""}})),
              fs::path(""));
}

TEST(ListAttachDir, ListsFilesOfTheFolderAndItsDirectSubfoldersOnly)
{
    TempDir dir;
    dir.write("notes.txt", "four");
    dir.write("Designs/Mock.PNG", "png?");
    dir.write("Designs/clip.MOV", "not really a video");
    dir.write("Designs/old/deep.txt", "too deep");
    dir.write("empty.bin", "");
    // The link to Designs is one entry and is not followed, so Designs' files appear once; the
    // dangling link still appears.
    fs::create_symlink(dir.path / "Designs", dir.path / "link-to-designs");
    fs::create_symlink(dir.path / "missing", dir.path / "dangling");

    // Top-level and Designs files sorted without regard to case; deep.txt, two levels down, and
    // the Designs folder itself are absent.
    auto entries = list_attach_dir(dir.path);
    // Links are entries (their type is read without following them), whatever they point to.
    EXPECT_EQ(names_of(entries),
              (std::vector<std::string>{"clip.MOV", "dangling", "empty.bin", "link-to-designs",
                                        "Mock.PNG", "notes.txt"}));
    auto find = [&](std::string_view name) {
        return *std::ranges::find(entries, name, &PickerEntry::name);
    };
    EXPECT_EQ(find("notes.txt").size, 4u);
    EXPECT_EQ(find("notes.txt").path, dir.path / "notes.txt");
    EXPECT_EQ(find("Mock.PNG").path, dir.path / "Designs" / "Mock.PNG");
    EXPECT_EQ(find("dangling").size, 0u); // its metadata cannot be read
    EXPECT_TRUE(find("clip.MOV").video);
    EXPECT_FALSE(find("Mock.PNG").video);
    EXPECT_TRUE(is_image_entry(find("Mock.PNG")));
    EXPECT_FALSE(is_image_entry(find("clip.MOV")));
}

TEST(ListAttachDir, KeepsTheFirstSixtyByNameOfTheFirstTwoHundredRead)
{
    TempDir dir;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        // Odd i gives File-NNN.txt, even i file-NNN.TXT; (i * 37) % 250 visits 0–249 once each (i
        // = 1 → File-037.txt, i = 2 → file-074.TXT), so all names differ.
        std::snprintf(name, sizeof name, i % 2 ? "File-%03d.txt" : "file-%03d.TXT", (i * 37) % 250);
        dir.write(name, "x");
    }
    // The walk reads in the directory's own order; so does this reference.
    std::vector<std::string> read;
    for (const auto& entry : fs::directory_iterator(dir.path))
        read.push_back(entry.path().filename().string());
    // Only the first 200 read count: sorted by lower-case name and cut to 60, not the smallest 60
    // of all 250.
    read.resize(200);
    std::ranges::stable_sort(read, {}, lower);
    read.resize(60);

    EXPECT_EQ(names_of(list_attach_dir(dir.path)), read);
}

TEST(ListAttachDir, AFolderThatCannotBeOpenedContributesNothing)
{
    TempDir dir;
    auto file = dir.write("plain.txt", "x");
    // A missing folder, a regular file and an empty path each give an empty listing.
    EXPECT_TRUE(list_attach_dir(dir.path / "absent").empty());
    EXPECT_TRUE(list_attach_dir(file).empty());
    EXPECT_TRUE(list_attach_dir("").empty());
}

TEST(EntryPreviewUri, OnlyImageEntriesWithAContentReferenceHaveAPicture)
{
    struct Case {
        const char* name;
        PickerEntry entry;
        std::optional<std::string> uri;
    };
    const std::string id(64, 'A');
    const Case cases[] = {
        {"demo picture", {"ruvo-demo://call-grid", "grid.png", 1, false}, "ruvo-demo://call-grid"},
        {"content id", {id, "shot.JPG", 1, false}, "ruvo-blob://" + id},
        {"local file", {"/var/workspace/a.png", "a.png", 1, false}, std::nullopt},
        {"not an image", {"ruvo-demo://call-grid", "grid.txt", 1, false}, std::nullopt},
        {"a video", {"ruvo-demo://call-grid", "grid.webm", 1, true}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_preview_uri(c.entry), c.uri);
    }
}

} // namespace
} // namespace chat::attachments
