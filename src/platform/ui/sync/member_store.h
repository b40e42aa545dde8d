#pragma once
// Who may sync with this instance: the members (their endpoint key and the addresses they were
// last reached at), the open invitations, and the UDP port the instance listens on. Kept in a
// small SQLite database of its own ("members.sqlite" beside the sync key, readable only by the
// user), apart from the document: a document store found damaged and started afresh leaves the
// members as they were. Every process opens it through a connection of its own, so a
// command-line invitation and the running window see the same rows.
//
// Earlier, these tables lived in the document's database. A new member store takes what still
// reads there, once, and never writes to that database.
//
// Invitation tokens are stored only as their SHA-256: reading the database does not reveal a
// token that still admits someone.
//
// Threads: any; calls are serialised by an internal lock and never run on the UI thread.

#include "platform/p2p/endpoint_addr.h"
#include "platform/ui/sync/sync_frames.h"
#include "platform/util/result.h"
#include "platform/util/sha256.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

typedef struct sqlite3 sqlite3;

namespace ruvo_ui::sync {

struct Member {
    p2p::EndpointAddr addr;  // the id and the last known addresses
    std::int64_t joined = 0; // seconds since the Unix epoch
    std::int64_t seen = 0;
    // The document heads both sides had when they last synced.
    std::vector<util::Sha256> shared_heads;
};

enum class Admission {
    Admitted, // the token was open; the peer is a member now
    Unknown,  // no such token, or it was used already
};

class MemberStore {
  public:
    // Opens the store at `database`. When there is none yet it is made (mode 0600; its folder is
    // narrowed to 0700) from the rows of the tables `legacy` holds, if given: every row that still
    // reads. A legacy database that is missing, damaged or unreadable gives what it can, with a
    // log line, and never stops the open; it is only read.
    static util::Result<std::unique_ptr<MemberStore>>
    open(const std::filesystem::path& database,
         const std::optional<std::filesystem::path>& legacy = std::nullopt);
    ~MemberStore();
    MemberStore(const MemberStore&) = delete;
    MemberStore& operator=(const MemberStore&) = delete;

    util::Result<std::vector<Member>> members();
    util::Result<std::optional<Member>> find(const p2p::EndpointId& id);
    // Adds the member, or updates the addresses of a known one (its join time stays).
    util::Result<void> remember(const p2p::EndpointAddr& addr);
    util::Result<void> set_shared_heads(const p2p::EndpointId& id,
                                        std::span<const util::Sha256> heads);
    util::Result<bool> forget(const p2p::EndpointId& id);

    // A new random token, stored as open. A reusable one admits any number of peers.
    util::Result<Token> create_invitation(bool reusable);
    // In one transaction: checks the token, uses it up (unless reusable) and remembers the peer.
    util::Result<Admission> admit(const Token& token, const p2p::EndpointAddr& peer);

    util::Result<std::optional<std::uint16_t>> port();
    util::Result<void> set_port(std::uint16_t port);

  private:
    explicit MemberStore(sqlite3* db) : m_db(db) {}
    std::mutex m_mutex;
    sqlite3* m_db;
};

} // namespace ruvo_ui::sync
