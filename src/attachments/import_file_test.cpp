/*
 * Tests `import_file`, `attachment_for` and the name helpers against a real temporary directory
 * and a content store. Each import test installs its own store through `InstalledStore` for its
 * scope. Results are checked by the reason text the user would see. One test swaps in a
 * hand-written store whose reads differ from its writes. Table-driven cases use `SCOPED_TRACE` so
 * that a failure names its case.
 */
#include "attachments/file_names.h"
#include "attachments/import_file.h"
#include "attachments/test_support.h"
#include "platform/ui/test_images.h"
#include "platform/util/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace chat::attachments {
namespace {

namespace fs = std::filesystem;
namespace kinds = actions::attachment;
using testing::InstalledStore;
using testing::TempDir;

// Turns a success into a marker string, so an unexpected success fails the comparison instead of
// reading `error()` from a value.
std::string error_of(const util::Result<ImportedFile>& result)
{
    return result ? std::string("(imported)") : result.error().message;
}

TEST(ImportFile, RefusesWhatCannotBeSharedWithItsReason)
{
    InstalledStore store;
    TempDir dir;
    // A FIFO with a picture's name: the extension does not matter, because stat shows it is not a
    // regular file.
    auto fifo = dir.path / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link points at a name that is never created. Stat follows links, so it fails just as for
    // a missing file.
    fs::create_symlink(dir.path / "gone", dir.path / "dangling");
    auto over = dir.write("over.bin", "");
    // Growing the file to one byte over the limit lets the size check refuse it before anything is
    // read.
    fs::resize_file(over, max_shared_file_bytes + 1);

    struct Case {
        const char* name;
        fs::path path;
        std::string reason;
    };
    // The directory, pipe and oversized cases share one message because `shareable` checks type
    // and size together. The empty file passes stat and is refused only after it has been read.
    const Case cases[] = {
        {"missing", dir.path / "absent.png", "file is unavailable"},
        {"dangling link", dir.path / "dangling", "file is unavailable"},
        {"a directory", dir.path, "file is not shareable or exceeds 32 MiB"},
        {"a pipe", fifo, "file is not shareable or exceeds 32 MiB"},
        {"one byte over 32 MiB", over, "file is not shareable or exceeds 32 MiB"},
        {"empty", dir.write("empty.txt", ""), "file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(import_file(c.path)), c.reason);
    }
}

TEST(ImportFile, StoresExactlyThirtyTwoMebibytesAndReadsThemBack)
{
    InstalledStore store;
    TempDir dir;
    std::vector<std::uint8_t> bytes(max_shared_file_bytes);
    // Exactly the limit, with one byte set every 4096. `i / 4096` runs up to 8191 and wraps in
    // `uint8_t`.
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<std::uint8_t>(i / 4096);
    auto path = dir.write("big.bin", bytes);

    // `read_shareable` sizes its buffer one byte over the limit, so a file of exactly the limit
    // reads to end-of-file without counting as too large.
    auto imported = import_file(path);
    ASSERT_TRUE(imported) << imported.error().message;
    // The identifier is expected to be the SHA-256 hex of the bytes.
    EXPECT_EQ(imported->blob, util::sha256_hex(bytes));
    EXPECT_EQ(imported->size, max_shared_file_bytes);
    EXPECT_EQ(imported->name, "big.bin");
    EXPECT_EQ(blobstore::get(imported->blob).value(), bytes);
}

TEST(ImportFile, SniffsPicturesAndTellsVideosByName)
{
    InstalledStore store;
    TempDir dir;
    // The dimensions expected below are the ones given to `with_png_size`, not the 8 × 6 the
    // picture was made with.
    auto png = ruvo_ui::test_images::with_png_size(ruvo_ui::test_images::png(8, 6), 800, 600);

    // The name keeps its upper-case extension while classification ignores the case.
    auto photo = import_file(dir.write("photo.PNG", png));
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo,
              (ImportedFile{"photo.PNG", util::sha256_hex(png), png.size(), 800, 600, false}));

    // Video is decided by name alone: the same PNG bytes under a .MOV name import as a video.
    auto clip = import_file(dir.write("clip.MOV", png));
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->video);
}

TEST(ImportFile, ReportsAStoreThatRefusesOrGivesOtherBytesBack)
{
    TempDir dir;
    auto path = dir.write("notes.txt", "some notes");
    {
        blobstore::Limits tiny;
        // Blobs are capped at 4 bytes, below the 10 bytes of "some notes", so the put is refused.
        tiny.max_blob_bytes = 4;
        InstalledStore store(tiny);
        EXPECT_EQ(error_of(import_file(path)), "shared content store refused the attachment");
    }
    // Once the scoped store is gone, no store is installed, and the import fails with the same
    // reason.
    EXPECT_EQ(error_of(import_file(path)),
              "shared content store refused the attachment"); // none installed

    // A store whose reads do not give back what was written.
    class Forgetful final : public blobstore::BlobStore {
      public:
        // Returns one byte whatever is asked for. `put` still succeeds, so only the read-back
        // comparison can fail.
        util::Result<blobstore::Bytes> get(std::string_view) override
        {
            return blobstore::Bytes{'?'};
        }
        util::Result<blobstore::BlobId> put(std::span<const std::uint8_t> bytes) override
        {
            return util::sha256_hex(bytes);
        }
        util::Result<blobstore::BlobId> put_checked(std::span<const std::uint8_t> bytes,
                                                    std::string_view) override
        {
            return put(bytes);
        }
        util::Result<blobstore::EvictionReport>
        evict_unreferenced(const std::unordered_set<std::string>&) override
        {
            return blobstore::EvictionReport{};
        }
        bool has(std::string_view) override { return true; }
        blobstore::BlobState state(std::string_view) override
        {
            return blobstore::BlobState::Decoding;
        }
    };
    blobstore::set_store(std::make_shared<Forgetful>());
    EXPECT_EQ(error_of(import_file(path)), "shared byte verification failed");
    // Clears the global store so later tests do not see this one.
    blobstore::set_store(nullptr);
}

TEST(AttachmentFor, VideosByNameImagesWithKnownSizeFilesOtherwise)
{
    const std::string blob(64, 'a');
    struct Case {
        const char* name;
        ImportedFile file;
        actions::Attachment attachment;
    };
    // Video dimensions are dropped even when known. Per the case names, 20,000 is too large a side
    // while 16,384 is the largest accepted.
    const Case cases[] = {
        {"video keeps no dimensions",
         {"clip.MOV", blob, 900, 640, 480, true},
         kinds::Video{"clip.MOV", blob, 0, 0, 900}},
        {"picture",
         {"photo.PNG", blob, 900, 800, 600, false},
         kinds::Image{"photo.PNG", blob, 800, 600}},
        {"text", {"notes.txt", blob, 900, 0, 0, false}, kinds::File{"notes.txt", blob, 900}},
        {"picture of unknown size",
         {"broken.png", blob, 900, 0, 0, false},
         kinds::File{"broken.png", blob, 900}},
        {"picture too large for a message",
         {"pano.png", blob, 900, 20'000, 100, false},
         kinds::File{"pano.png", blob, 900}},
        {"largest picture a message takes",
         {"tall.png", blob, 900, 1, 16'384, false},
         kinds::Image{"tall.png", blob, 1, 16'384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attachment_for(c.file), c.attachment);
    }
}

TEST(FileNames, ExtensionsAndKinds)
{
    struct Case {
        std::string_view name;
        std::string_view extension;
        bool image;
        bool video;
    };
    // ".profile" counts as having an extension, while "draft." has an empty one.
    const Case cases[] = {
        {"photo.PNG", "PNG", true, false}, {"clip.mov", "mov", false, true},
        {"a.tar.gz", "gz", false, false},  {".profile", "profile", false, false},
        {"README", "", false, false},      {"draft.", "", false, false},
        {"movie.m4v", "m4v", false, true}, {"x.jpeg", "jpeg", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_extension(c.name), c.extension);
        EXPECT_EQ(has_image_extension(c.name), c.image);
        EXPECT_EQ(has_video_extension(c.name), c.video);
    }
}

TEST(FileNames, NamesAreMadeFitForAMessage)
{
    EXPECT_EQ(file_name_text("/var/workspace/report.pdf"), "report.pdf");
    EXPECT_EQ(file_name_text("/var/workspace/"), "file");
    // The lone Latin-1 byte is not valid UTF-8, so it is replaced.
    EXPECT_EQ(file_name_text(std::string("/tmp/caf\xE9.txt")),
              "caf\xEF\xBF\xBD.txt"); // Latin-1 byte

    EXPECT_EQ(shareable_name("tab\there.png"), "tab\xEF\xBF\xBDhere.png");
    // The sanitizer turns a line break into a space, so it stays rather than becoming
    // `replacement`.
    EXPECT_EQ(shareable_name("line\nbreak.txt"), "line break.txt");
    EXPECT_EQ(shareable_name(""), "file");

    // 300 bytes of two-byte characters: cut at a character boundary, the extension kept.
    std::string long_name;
    // 148 two-byte characters plus ".png" make 300 bytes.
    for (int i = 0; i < 148; ++i)
        long_name += "é";
    long_name += ".png";
    auto cut = shareable_name(long_name);
    EXPECT_LE(cut.size(), max_shared_name_bytes);
    EXPECT_TRUE(cut.ends_with("é.png")) << cut;
    // With no dot there is no extension to keep, so the name is cut at exactly 255 bytes.
    EXPECT_EQ(shareable_name(std::string(300, 'a')), std::string(255, 'a'));
}

} // namespace
} // namespace chat::attachments
