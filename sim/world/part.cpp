/*
 * Keeps the registry of parts and works out the order to call them in. A part's constructor
 * appends it and fixes its slot, the index of its piece in an adapter's parts; the calling order
 * is separate and follows the named dependencies. It is computed at the first parts() call and
 * kept, so registration has to be finished by then.
 */
#include "world/part.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/model.h"

namespace pqdsim {

namespace {

// A function's static is made on first use, so parts constructed during static initialisation of
// other source files find the list ready.
std::vector<const Part *> &registered() {
    static std::vector<const Part *> all;
    return all;
}

// Each part after those it names, otherwise in the order they registered.
std::vector<const Part *> ordered() {
    std::vector<const Part *> out;
    std::vector<const Part *> visiting;
    // Depth first: if board registers first but names memory and config, the result is memory,
    // config, board. Meeting a part still in visiting means a cycle.
    auto visit = [&](auto &self, const Part *p) -> void {
        if (std::find(out.begin(), out.end(), p) != out.end())
            return;
        if (std::find(visiting.begin(), visiting.end(), p) != visiting.end()) {
            std::fprintf(stderr, "pqd simulator: the parts %s names come after it\n", p->name());
            std::abort();
        }
        visiting.push_back(p);
        for (const Part *before : p->after())
            self(self, before);
        visiting.pop_back();
        out.push_back(p);
    };
    for (const Part *p : registered())
        visit(visit, p);
    return out;
}

} // namespace

Part::Part(const char *name, std::initializer_list<const Part *> after)
    : name_(name), after_(after), slot_(registered().size()) {
    // Looked up before push_back, or the part would find itself.
    if (partNamed(name)) {
        std::fprintf(stderr, "pqd simulator: part %s registered twice\n", name);
        std::abort();
    }
    registered().push_back(this);
}

void Part::changed(const Adapter &a, uint32_t item) const { noteChange(*this, a.index, item); }

PartState &partState(Adapter &a, std::size_t slot) { return *a.parts[slot]; }
const PartState &partState(const Adapter &a, std::size_t slot) { return *a.parts[slot]; }

const std::vector<const Part *> &parts() {
    static const std::vector<const Part *> all = ordered();
    return all;
}

const Part &partInSlot(std::size_t slot) { return *registered()[slot]; }

const Part *partNamed(std::string_view name) {
    for (const Part *p : registered())
        if (name == p->name())
            return p;
    return nullptr;
}

} // namespace pqdsim
