#pragma once
// The fixed textual form of a document's visible content (Document::canonical_dump).

#include <string>

namespace crdt {

class DocState;

// Walks the object tree with a stack of its own, so a document nested arbitrarily deep (a peer
// can send one) costs heap, never the thread's stack.
std::string canonical_dump(const DocState& state);

} // namespace crdt
