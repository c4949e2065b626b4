// The library's one container: a singly linked list of element pointers with a count.
// A list owns its nodes, never its elements; a holder that owns the elements calls
// DeleteAll before it deletes the list.
#pragma once

#include <new>

template <class T>
class CTListItem {
public:
    explicit CTListItem(T* item) : element(item) {}
    // Frees the node only, never the element.
    virtual ~CTListItem() = default;
    CTListItem(const CTListItem&) = delete;
    CTListItem& operator=(const CTListItem&) = delete;

    T* element = nullptr;
    CTListItem* next = nullptr;
};

template <class T>
class CTList {
public:
    CTList() = default;
    virtual ~CTList() { RemoveAll(); }
    CTList(const CTList&) = delete;
    CTList& operator=(const CTList&) = delete;

    // Appends at the tail (the list keeps no tail pointer). Null when no node could be
    // made; the list is then unchanged.
    CTListItem<T>* Add(T* element) {
        auto* node = new (std::nothrow) CTListItem<T>(element);
        if (node == nullptr) return nullptr;
        CTListItem<T>** link = &head;
        while (*link != nullptr) link = &(*link)->next;
        *link = node;
        ++count;
        return node;
    }

    // Unlinks the first node holding element (pointer identity); the element stays.
    void Remove(T* element) {
        for (CTListItem<T>** link = &head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->element == element) {
                CTListItem<T>* node = *link;
                *link = node->next;
                delete node;
                --count;
                return;
            }
        }
    }

    void RemoveAll() {
        CTListItem<T>* node = head;
        while (node != nullptr) {
            CTListItem<T>* following = node->next;
            delete node;
            node = following;
        }
        head = nullptr;
        count = 0;
    }

    void DeleteAll() {
        for (CTListItem<T>* node = head; node != nullptr; node = node->next) {
            delete node->element;
            node->element = nullptr;
        }
        RemoveAll();
    }

    CTListItem<T>* head = nullptr;
    int count = 0;
};

// A cursor from the head of a list (which may be null).
template <class T>
class CTListIterator {
public:
    explicit CTListIterator(CTList<T>* list) : list_(list) {}
    CTListIterator(const CTListIterator&) = delete;
    CTListIterator& operator=(const CTListIterator&) = delete;

    T* First() {
        if (list_ == nullptr) return nullptr;
        current_ = list_->head;
        return current_ != nullptr ? current_->element : nullptr;
    }

    // At the tail the cursor stays on the last node, so every further Next is null too.
    T* Next() {
        if (current_ == nullptr || current_->next == nullptr) return nullptr;
        current_ = current_->next;
        return current_->element;
    }

private:
    CTList<T>* list_;
    CTListItem<T>* current_ = nullptr;
};
