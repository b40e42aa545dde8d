#include "platform/crdt/canonical_dump.h"

#include "platform/crdt/doc_state.h"

#include <fmt/format.h>
#include <map>
#include <vector>

namespace crdt {

namespace {

// A map or list being written: where its next register is, and how far into that register's
// concurrent values the walk has come.
struct Frame {
    const Object* object = nullptr;
    // Maps: the next key.
    std::map<std::string, Slot, std::less<>>::const_iterator next_key;
    // Lists: the registers of the visible elements, and the next one.
    std::vector<const Slot*> elements;
    std::size_t next_element = 0;
    // The register being written, and its next value.
    const Slot* slot = nullptr;
    std::size_t next_value = 0;
};

void write_text(const TextObject& text, std::string& out)
{
    out += "text\"";
    text.for_each_visible([&](OpId, char32_t c) { append_utf8(out, c); });
    out += '"';
}

// Writes the opening of `o`; a map or list also gets a frame, which the walk finishes.
void open(const Object& o, std::vector<Frame>& stack, std::string& out)
{
    switch (o.type) {
    case ObjType::Map:
        out += '{';
        stack.emplace_back().object = &o;
        stack.back().next_key = o.map()->keys.begin();
        break;
    case ObjType::List: {
        out += '[';
        Frame& frame = stack.emplace_back();
        frame.object = &o;
        o.list()->for_each_visible(
            [&](OpId, const Slot& slot) { frame.elements.push_back(&slot); });
        break;
    }
    case ObjType::Text:
        write_text(*o.text(), out);
        break;
    }
}

// Moves the frame to its next register and writes what precedes its values; false when the
// object has no more, after writing its closing bracket.
bool next_register(Frame& f, std::string& out)
{
    if (f.object->type == ObjType::Map) {
        if (f.next_key == f.object->map()->keys.end()) {
            out += '}';
            return false;
        }
        const auto& [key, slot] = *f.next_key++;
        out += fmt::format("\"{}\":", key);
        f.slot = &slot;
        if (slot.size() > 1)
            out += '<';
    } else {
        if (f.next_element == f.elements.size()) {
            out += ']';
            return false;
        }
        f.slot = f.elements[f.next_element++];
    }
    f.next_value = 0;
    return true;
}

void finish_register(Frame& f, std::string& out)
{
    if (f.object->type == ObjType::Map && f.slot->size() > 1)
        out += '>';
    out += ',';
    f.slot = nullptr;
}

} // namespace

std::string canonical_dump(const DocState& s)
{
    std::string out;
    std::vector<Frame> stack;
    open(*s.store.find(OpId{}), stack, out);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.slot) {
            if (!next_register(f, out))
                stack.pop_back();
            continue;
        }
        if (f.next_value == f.slot->size()) {
            finish_register(f, out);
            continue;
        }
        if (f.next_value > 0)
            out += '|';
        Value v = s.store.value_of(s.log, (*f.slot)[f.next_value++]);
        if (auto* ref = v.object()) {
            // `f` is not used after this: opening a child may move the stack.
            auto internal = s.log.actors().to_internal(ref->id);
            if (const Object* child = internal ? s.store.find(*internal) : nullptr)
                open(*child, stack, out);
        } else {
            out += describe(*v.scalar());
        }
    }
    return out;
}

} // namespace crdt
