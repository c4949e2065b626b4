// Discovered devices (PCI functions) and composite devices that group other devices
// (processor packages). The kind word is the first thing lookups filter on.
#pragma once

#include "access/interface.h"
#include "access/tlist.h"

class CDevice {
public:
    enum : int {
        kPCIFunction = 1,  // bit 0 marks PCI functions
        kComposite = static_cast<int>(0x80000000u),
    };

    explicit CDevice(int kind) : kind_(kind) {}
    virtual ~CDevice() = default;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Nothing calls it; every device kind leaves it empty.
    virtual void Refresh() = 0;
    // Null unless the device has a name (processor packages do).
    virtual const char* GetName() { return nullptr; }
    virtual const char* GetDescription() { return nullptr; }

    int GetKind() const { return kind_; }

private:
    int kind_;
};

class CCompositeDevice : public CDevice {
public:
    explicit CCompositeDevice(int kind) : CDevice(kind | kComposite) {}
    // Frees the child list's nodes; the children themselves belong to their holders.
    ~CCompositeDevice() override;

    void Refresh() override {}
    // Appends a child (the list is made on the first one). The node, or null when no
    // node could be made.
    virtual CTListItem<CDevice>* AddChild(CDevice* device);

    CTList<CDevice>* GetChildren() const { return children_; }

private:
    CTList<CDevice>* children_ = nullptr;
};
