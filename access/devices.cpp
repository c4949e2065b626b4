#include "access/devices.h"

#include <new>

CCompositeDevice::~CCompositeDevice() {
    delete children_;  // nodes only: the children belong to their holders
    children_ = nullptr;
}

CTListItem<CDevice>* CCompositeDevice::AddChild(CDevice* device) {
    if (children_ == nullptr) children_ = new (std::nothrow) CTList<CDevice>;
    if (children_ == nullptr) return nullptr;
    return children_->Add(device);
}
