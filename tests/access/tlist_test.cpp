/*
 * Pins down who owns what in the linked list and how it is walked. The list owns its nodes, while
 * elements stay with the caller unless DeleteAll is used. The fixture's three elements share one
 * death counter, so a test can add them, unlink them and then prove that none was destroyed.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "access/tlist.h"

namespace {

// Counts its destructions, so that the tests see which elements a list deletes.
struct Element {
    explicit Element(int* deaths) : deaths_(deaths) {}
    virtual ~Element() { ++*deaths_; }
    int* deaths_;
};

class ListTest : public ::testing::Test {
protected:
    // Follows the raw links instead of CTListIterator, so the list tests do not depend on the
    // iterator; null elements are kept in the result.
    std::vector<Element*> Walk() {
        std::vector<Element*> seen;
        for (CTListItem<Element>* n = list.head; n != nullptr; n = n->next) seen.push_back(n->element);
        return seen;
    }
    // Declared before the elements, because they hold its address and still increment it while
    // being destroyed.
    int deaths = 0;
    Element a{&deaths}, b{&deaths}, c{&deaths};
    CTList<Element> list;
};

// A copied list would free the same nodes a second time.
static_assert(!std::is_copy_constructible_v<CTList<Element>>);
static_assert(!std::is_copy_constructible_v<CTListItem<Element>>);
static_assert(!std::is_copy_constructible_v<CTListIterator<Element>>);
static_assert(std::has_virtual_destructor_v<CTList<Element>>);
static_assert(std::has_virtual_destructor_v<CTListItem<Element>>);

TEST_F(ListTest, AddAppendsAtTheTail) {
    EXPECT_EQ(list.head, nullptr);
    CTListItem<Element>* first = list.Add(&a);
    EXPECT_EQ(list.head, first);
    EXPECT_EQ(list.count, 1);
    list.Add(&b);
    // A null element is an ordinary entry: it gets a node and is counted.
    list.Add(nullptr);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(Walk(), (std::vector<Element*>{&a, &b, nullptr}));
}

TEST_F(ListTest, RemoveUnlinksTheFirstMatchOnly) {
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    list.Remove(&c);  // not held
    EXPECT_EQ(list.count, 3);
    list.Remove(&a);  // the head, first of two
    EXPECT_EQ(Walk(), (std::vector<Element*>{&b, &a}));
    EXPECT_EQ(list.count, 2);
    list.Remove(&a);  // the tail
    EXPECT_EQ(Walk(), (std::vector<Element*>{&b}));
    // The new last node must not still point to the removed one.
    EXPECT_EQ(list.head->next, nullptr);
    EXPECT_EQ(deaths, 0);
}

TEST_F(ListTest, RemoveAllKeepsElementsDeleteAllDeletesThem) {
    list.RemoveAll();  // empty
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    list.Add(&a);
    list.Add(&b);
    list.RemoveAll();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(deaths, 0);

    // These elements are on the heap with their own counter because DeleteAll deletes them; a, b
    // and c are fixture members and must never be given to it. The null between them is passed
    // over, hence 2 deaths for 3 nodes.
    int owned = 0;
    list.Add(new Element(&owned));
    list.Add(nullptr);
    list.Add(new Element(&owned));
    list.DeleteAll();
    EXPECT_EQ(owned, 2);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);

    list.Add(nullptr);
    list.Add(nullptr);
    list.DeleteAll();  // nodes only
    EXPECT_EQ(list.count, 0);
}

TEST_F(ListTest, DestructorFreesNodesNotElements) {
    {
        CTList<Element> local;
        local.Add(&a);
        local.Add(&b);
    }
    EXPECT_EQ(deaths, 0);
}

TEST_F(ListTest, IteratorWalksAndStaysOnTheLastNode) {
    CTListIterator<Element> none(nullptr);
    EXPECT_EQ(none.First(), nullptr);
    EXPECT_EQ(none.Next(), nullptr);

    CTListIterator<Element> empty(&list);
    EXPECT_EQ(empty.Next(), nullptr);  // before First
    EXPECT_EQ(empty.First(), nullptr);

    list.Add(&a);
    list.Add(&b);
    CTListIterator<Element> it(&list);
    EXPECT_EQ(it.Next(), nullptr);  // no current node yet
    EXPECT_EQ(it.First(), &a);
    EXPECT_EQ(it.Next(), &b);
    EXPECT_EQ(it.Next(), nullptr);
    list.Add(&c);  // the cursor is still on b's node, so it sees the new tail
    EXPECT_EQ(it.Next(), &c);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    // First goes back to the head even after the walk has reached the end.
    EXPECT_EQ(it.First(), &a);
}

}  // namespace
