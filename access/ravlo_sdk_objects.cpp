// The library object's interfaces, lookups and Close.
#include <new>

#include "access/commands.h"
#include "access/interface.h"
#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/register_spaces.h"
#include "access/timers.h"

namespace {

// Shared by the Create methods, which look their maker up at each call; a null entry makes that
// creation return 0.
ravlo::InterfaceMakers makers = ravlo::DefaultInterfaceMakers();

// The first element of list matching, stopping at the tail or at the first null element.
template <class T, class Match>
T* FindFirst(CTList<T>* list, Match match) {
    if (list == nullptr) return nullptr;
    for (CTListItem<T>* node = list->head; node != nullptr && node->element != nullptr; node = node->next)
        if (match(*node->element)) return node->element;
    return nullptr;
}

// Matches are counted even when out is null, so a caller can ask for the number alone. out
// receives borrowed pointers; it is emptied before list is read, even for a null list, so old
// entries never mix with new ones, and it must not be list itself.
template <class T>
int CollectKind(CTList<T>* list, int kind, CTList<T>* out) {
    if (out != nullptr) out->RemoveAll();
    int count = 0;
    if (list == nullptr) return 0;
    for (CTListItem<T>* node = list->head; node != nullptr && node->element != nullptr; node = node->next) {
        if (node->element->GetKind() != kind) continue;
        ++count;
        if (out != nullptr) out->Add(node->element);
    }
    return count;
}

// Unlike the two walks above, a null element is skipped and the walk goes on. The node's next link
// is read after action returns, so action must not free that node.
template <class T>
void ForEach(CTList<T>* list, void (*action)(T&)) {
    if (list == nullptr) return;
    for (CTListItem<T>* node = list->head; node != nullptr; node = node->next)
        if (node->element != nullptr) action(*node->element);
}

}  // namespace

namespace ravlo {

// The returned set lets a caller put the former makers back. Interfaces already created are
// untouched.
InterfaceMakers SetInterfaceMakers(const InterfaceMakers& replacement) {
    const InterfaceMakers previous = makers;
    makers = replacement;
    return previous;
}

}  // namespace ravlo

// Takes ownership of created. field is written only after Init and the listing have both
// succeeded, so after a failure it still holds what it held before.
int RavloSDK::AdoptInterface(CInterface* created, CInterface*& field) {
    if (created == nullptr) return 0;
    const int result = created->Init();
    // An interface that cannot be listed could never be closed or deleted: it fails too.
    if (result == 0 || interfaces_ == nullptr || interfaces_->Add(created) == nullptr) {
        delete created;
        return 0;
    }
    field = created;
    return result;
}

int RavloSDK::CreatePCIInterface() {
    return AdoptInterface(makers.pci != nullptr ? makers.pci() : nullptr, pciInterface_);
}

int RavloSDK::CreateACPIInterface(int boardHash, int boardSum, int flags) {
    return AdoptInterface(makers.acpi != nullptr ? makers.acpi(boardHash, boardSum, flags) : nullptr,
                          acpiInterface_);
}

int RavloSDK::CreateCPUInterface(int flags) {
    return AdoptInterface(makers.cpu != nullptr ? makers.cpu(flags) : nullptr, cpuInterface_);
}

int RavloSDK::CreateDMIInterface() {
    CInterface* created = makers.dmi != nullptr ? makers.dmi() : nullptr;
    // The scan may already ask the library for the DMI interface.
    dmiInterface_ = created;
    if (created == nullptr) return 0;
    // A missing scan counts as a failed one. The field is set before the outcome is known, so a
    // failure has to clear it again, or it would point at the deleted interface.
    const int result = makers.dmiScan != nullptr ? makers.dmiScan(created) : 0;
    if (result == 0 || interfaces_ == nullptr || interfaces_->Add(created) == nullptr) {
        delete created;
        dmiInterface_ = nullptr;
        return 0;
    }
    return result;
}

CIOSpace* RavloSDK::FindIOSpace(int addressHigh, int base, int kind) {
    return FindFirst(ioSpaces_, [&](CIOSpace& s) {
        return s.GetAddressHigh() == addressHigh && s.GetBase() == base && (kind == -1 || s.GetKind() == kind);
    });
}

// kind -1 accepts every kind. A space built without an I/O space reports -1 for both values, so
// FindRegisterSpace(-1, -1, kPCI) can find such a PCI space.
CRegisterSpace* RavloSDK::FindRegisterSpace(int addressHigh, int base, int kind) {
    return FindFirst(registerSpaces_, [&](CRegisterSpace& s) {
        return s.GetAddressHigh() == addressHigh && s.GetBase() == base && (kind == -1 || s.GetKind() == kind);
    });
}

int RavloSDK::CollectRegisterSpaces(int kind, CTList<CRegisterSpace>* out) {
    return CollectKind(registerSpaces_, kind, out);
}

int RavloSDK::CollectTimers(int kind, CTList<CTimer>* out) { return CollectKind(timers_, kind, out); }

CTimer* RavloSDK::FindACPITimer() {
    return FindFirst(timers_, [](CTimer& t) { return t.GetKind() == CTimer::kACPI; });
}

CTimer* RavloSDK::FindPerformanceTimer() {
    return FindFirst(timers_, [](CTimer& t) { return t.GetKind() == CTimer::kPerformance; });
}

CTimer* RavloSDK::FindHPETTimer() {
    return FindFirst(timers_, [](CTimer& t) { return t.GetKind() == CTimer::kHPET; });
}

// Memory maps are unmapped only after the listed commands have been restored, and interfaces close
// last. Nothing is deleted or unlisted here.
void RavloSDK::Close() {
    ForEach<CCommand>(commands_, [](CCommand& c) { c.Restore(); });
    ForEach<CMemoryMap>(memoryMaps_, [](CMemoryMap& m) { m.Unmap(); });
    ForEach<CInterface>(interfaces_, [](CInterface& i) { i.Close(); });
}
