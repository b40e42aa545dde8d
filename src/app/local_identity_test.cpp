/*
 * Unit tests for identity loading and presence adoption. Environments are fixed maps, data
 * directories are fresh temporary folders, and FakeBroker returns whatever result a test stores,
 * so each source in load_identity's order can be made to work or fail on its own. Further tests
 * check that refreshing the person record writes only differences and that adopting a presence
 * context updates the id, name, earlier ids and other people.
 */
#include "app/local_identity.h"
#include "doc/access.h"
#include "platform/ui/paint.h"
#include "platform/util/file.h"
#include "platform/util/hex.h"
#include "platform/util/random.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;
using chat::app::Identity;
using chat::app::IdentitySources;

// An environment holding exactly these variables.
identity::xdg::Environment fake(std::map<std::string, std::string> values)
{
    return identity::xdg::fixed_environment(std::move(values));
}

// A directory unique to each test, removed with its contents when the test ends.
class TempDir {
public:
    TempDir()
        : path(fs::temp_directory_path() / ("identity-test-" + util::uuid_v4_hex()))
    {
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// current_identity returns the stored result, success or failure.
class FakeBroker final : public identity::IdentityBroker {
public:
    util::Result<identity::BrokerIdentity> result;
    util::Result<identity::BrokerIdentity> current_identity() override { return result; }
};

std::string file_text(const fs::path& path)
{
    auto bytes = util::read_file(path).value();
    return std::string(bytes.begin(), bytes.end());
}

TEST(LocalIdentity, Fnv1aMatchesItsReferenceValues)
{
    // The empty string hashes to the offset basis; the other two values pin down the byte loop.
    EXPECT_EQ(chat::app::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(chat::app::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(chat::app::fnv1a("foobar"), 0x85944171f73967e8ull);
}

TEST(LocalIdentity, DisplayNamesFromUserNames)
{
    struct Case {
        std::map<std::string, std::string> env;
        const char* expected;
    };
    // Separators split pieces, surrounding and repeated blanks vanish, a non-ASCII first letter is
    // upper-cased through the Unicode mapping, a blank USER falls to USERNAME, and a name made
    // only of separators, or no name at all, gives "You".
    const Case cases[] = {
        {{{"USER", "ada.lovelace-dev"}}, "Ada Lovelace Dev"},
        {{{"USER", "ada_lovelace_dev"}}, "Ada Lovelace Dev"},
        {{{"USER", "a_word"}}, "A Word"},
        {{{"USER", "  grace  hopper "}}, "Grace Hopper"},
        {{{"USER", "\xc3\xa9lodie"}}, "\xc3\x89lodie"},
        {{{"USERNAME", "linus"}}, "Linus"},
        {{{"USER", "   "}, {"USERNAME", "bob"}}, "Bob"},
        {{{"USER", "._-"}}, "You"},
        {{}, "You"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(chat::app::default_display_name(fake(c.env)), c.expected);
    }
}

TEST(LocalIdentity, InitialsFallBackToY)
{
    // Blank names give no framework initials, so the "Y" fallback is used.
    EXPECT_EQ(chat::app::initials_of(""), "Y");
    EXPECT_EQ(chat::app::initials_of("   "), "Y");
    EXPECT_FALSE(chat::app::initials_of("Ada Lovelace").empty());
}

TEST(LocalIdentity, PeerIdFileIsWrittenOnFirstStartAndReusedAfter)
{
    TempDir dir;
    IdentitySources sources;
    // The "chat" subdirectory does not exist yet, so the first load creates it and the file.
    sources.chat_data_dir = dir.path / "chat";
    sources.env = fake({{"USER", "ada"}});
    auto first = chat::app::load_identity(sources);
    EXPECT_TRUE(first.person_id.starts_with("u_"));
    // "u_" plus the 32 hex characters of a random UUID makes 34.
    EXPECT_EQ(first.person_id.size(), 34u);
    EXPECT_EQ(file_text(dir.path / "chat" / "peer-id"), first.person_id); // no line break
    EXPECT_EQ(first.display_name, "Ada");
    EXPECT_EQ(first.color_index, chat::app::fnv1a(first.person_id) & 7);

    // The second load finds the file and reads the same id, so the whole identity is equal.
    auto second = chat::app::load_identity(sources);
    EXPECT_EQ(second, first);
}

TEST(LocalIdentity, PeerIdFileIsTrimmed)
{
    TempDir dir;
    // Surrounding spaces and the newline are stripped from the stored id.
    std::ofstream(dir.path / "peer-id") << "  u_abc123 \n";
    IdentitySources sources;
    sources.chat_data_dir = dir.path;
    sources.env = fake({});
    EXPECT_EQ(chat::app::load_identity(sources).person_id, "u_abc123");
}

TEST(LocalIdentity, UnwritableDataDirectoryFallsBackToTheMachine)
{
    TempDir dir;
    // A regular file in the path makes the directory impossible to create, so loading falls back
    // to the hash of "ada@box".
    std::ofstream(dir.path / "file") << "x";
    IdentitySources sources;
    sources.chat_data_dir = dir.path / "file" / "chat";
    sources.env = fake({{"USER", "ada"}, {"HOSTNAME", "box"}});
    auto identity = chat::app::load_identity(sources);
    EXPECT_EQ(identity.person_id, fmt::format("u_{:016x}", chat::app::fnv1a("ada@box")));
    EXPECT_EQ(identity.color_index, chat::app::fnv1a(identity.person_id) & 7);
}

TEST(LocalIdentity, MachineFallbackReadsTheHostnameFileAndIsRandomWithoutNames)
{
    TempDir dir;
    std::ofstream(dir.path / "hostname") << " lab-7\n";
    IdentitySources sources;
    sources.hostname_file = dir.path / "hostname";
    // An empty HOSTNAME counts as unset, so the hostname file is read and trimmed to "lab-7".
    sources.env = fake({{"USERNAME", "grace"}, {"HOSTNAME", ""}});
    EXPECT_EQ(chat::app::load_identity(sources).person_id, fmt::format("u_{:016x}", chat::app::fnv1a("grace@lab-7")));

    // With no names and no hostname file the key is "@", so each load draws a new random id.
    sources.hostname_file = dir.path / "missing";
    sources.env = fake({});
    auto a = chat::app::load_identity(sources);
    auto b = chat::app::load_identity(sources);
    EXPECT_NE(a.person_id, b.person_id);
    EXPECT_EQ(a.person_id.size(), 34u);
    EXPECT_EQ(a.display_name, "You");
}

TEST(LocalIdentity, BrokerIdentityWinsAndItsErrorsFallThrough)
{
    TempDir dir;
    FakeBroker broker;
    identity::BrokerIdentity found;
    found.display_name = "  ";
    // A fixed key: the id comes from its first 8 bytes, the colour from all 32.
    for (std::size_t i = 0; i < 32; ++i)
        found.public_key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    broker.result = found;
    IdentitySources sources;
    sources.broker = &broker;
    sources.chat_data_dir = dir.path;
    sources.env = fake({{"USER", "ada"}});
    auto identity = chat::app::load_identity(sources);
    EXPECT_EQ(identity.person_id, "u_" + util::to_hex(std::span(found.public_key).first(8)));
    // The blank broker name falls back to the user name.
    EXPECT_EQ(identity.display_name, "Ada");
    EXPECT_EQ(identity.color_index, chat::app::fnv1a(found.public_key) & 7);
    // The broker is tried before the peer-id step, so no file is written.
    EXPECT_FALSE(fs::exists(dir.path / "peer-id"));

    // A failing broker falls through to the peer-id file, which is then created with a random id.
    broker.result = util::fail("no broker session");
    EXPECT_NE(chat::app::load_identity(sources).person_id, identity.person_id);
    EXPECT_TRUE(fs::exists(dir.path / "peer-id"));
}

} // namespace

namespace {

TEST(LocalIdentity, RefreshWritesOnlyWhatChangedAndRestoresTheStatus)
{
    crdt::Document doc;
    Identity me{"u_ada", "Ada", "AD", 3};
    EXPECT_TRUE(chat::app::refresh_local_person(doc, me));
    doc.commit();
    // After a commit the same identity writes nothing and leaves no pending operations.
    EXPECT_FALSE(chat::app::refresh_local_person(doc, me));
    EXPECT_EQ(doc.pending_ops(), 0u);

    auto users = chat::doc::get_map(doc, crdt::root, "users").value();
    auto person = chat::doc::get_map(doc, users, "u_ada").value();
    // Changes the status as another peer would; the refresh puts "online" back while the other
    // fields keep their values.
    ASSERT_TRUE(chat::doc::put_str(doc, person, "status", "dnd")); // another peer's write
    doc.commit();
    EXPECT_TRUE(chat::app::refresh_local_person(doc, me));
    EXPECT_EQ(chat::doc::get_str(doc, person, "status"), "online");
    EXPECT_EQ(chat::doc::get_str(doc, person, "name"), "Ada");
    EXPECT_EQ(chat::doc::get_i64(doc, person, "color_idx"), 3);
}

TEST(LocalIdentity, PresenceAdoptionTakesTheIdNameAndOtherPeople)
{
    Identity me{"u_file", "Ada", "AD", 3};
    chat::app::PresenceState state;
    ruvo_ui::PresenceCtx presence;
    // An empty context names no id, name or people, so nothing changes.
    EXPECT_FALSE(
        chat::app::adopt_presence(me, state, presence)); // an empty context changes nothing
    EXPECT_EQ(me, (Identity{"u_file", "Ada", "AD", 3}));

    presence.set_local_person_id("u_shell");
    presence.set_self_name("Grace Hopper");
    // Bob's name gets trimmed; u_blank has a blank name and u_file is the local person's old id,
    // so only Bob is kept.
    presence.set_person("u_bob", "  Bob  ", ruvo_ui::Color::rgb(0x112233));
    presence.set_person("u_blank", "   ");
    presence.set_person("u_file", "Me, under my old id");
    EXPECT_TRUE(chat::app::adopt_presence(me, state, presence));
    EXPECT_EQ(me.person_id, "u_shell");
    EXPECT_EQ(me.color_index, chat::app::fnv1a("u_shell") & 7);
    EXPECT_EQ(me.display_name, "Grace Hopper");
    EXPECT_EQ(me.initials, chat::app::initials_of("Grace Hopper"));
    EXPECT_EQ(state.earlier_ids, std::vector<std::string>{"u_file"});
    ASSERT_EQ(state.people.size(), 1u); // neither a blank name nor the local person's old id
    EXPECT_EQ(state.people.at("u_bob"),
              (chat::app::PresencePerson{"Bob", ruvo_ui::Color::rgb(0x112233)}));

    // Adopting the same view again changes nothing; going back to the old id keeps no repeats.
    EXPECT_FALSE(chat::app::adopt_presence(me, state, presence));
    // Switching back to u_file and then to u_shell records u_shell once and does not record u_file
    // again.
    presence.set_local_person_id("u_file");
    EXPECT_TRUE(chat::app::adopt_presence(me, state, presence));
    presence.set_local_person_id("u_shell");
    EXPECT_TRUE(chat::app::adopt_presence(me, state, presence));
    EXPECT_EQ(state.earlier_ids, (std::vector<std::string>{"u_file", "u_shell"}));
}

TEST(LocalIdentity, BlankPresenceNamesAndIdsAreIgnored)
{
    Identity me{"u_file", "Ada", "AD", 3};
    chat::app::PresenceState state;
    ruvo_ui::PresenceCtx presence;
    // Neither the empty id nor the blank name is taken, and no earlier id is recorded.
    presence.set_local_person_id("");
    presence.set_self_name("  ");
    EXPECT_FALSE(chat::app::adopt_presence(me, state, presence));
    EXPECT_EQ(me, (Identity{"u_file", "Ada", "AD", 3}));
    EXPECT_TRUE(state.earlier_ids.empty());
}

TEST(PresenceCtx, ColoursAreTheServicesOrDerivedFromTheId)
{
    ruvo_ui::PresenceCtx presence;
    // A person set with a colour keeps it; without one, the colour is user_color of the id.
    presence.set_person("u_a", "A", ruvo_ui::Color::rgb(0x010203));
    presence.set_person("u_b", "B");
    EXPECT_EQ(presence.color_for("u_a"), ruvo_ui::Color::rgb(0x010203));
    EXPECT_EQ(presence.color_for("u_b"), ruvo_ui::presence::user_color("u_b"));
    // Setting u_a again replaces its entry in place, still first and still two people, and drops
    // the old colour.
    presence.set_person("u_a", "A again"); // replaced: the service no longer names a colour
    EXPECT_EQ(presence.people().size(), 2u);
    EXPECT_EQ(presence.people().front().name, "A again");
    EXPECT_EQ(presence.color_for("u_a"), ruvo_ui::presence::user_color("u_a"));
    presence.remove_person("u_a");
    EXPECT_EQ(presence.people().size(), 1u);
}

} // namespace
