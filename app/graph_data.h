// The bar history behind one graph: a ring of integer percentages, newest first.
#pragma once

#include <cstddef>
#include <vector>

class CDataTable {
public:
    explicit CDataTable(int capacity);
    virtual ~CDataTable();

    void Reset();
    void Push(int value);
    // Age 0 is the newest entry; 255 past the count, -1 for an index outside the table.
    int Get(int age) const;
    int GetNewest() const;
    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }

private:
    std::vector<int> m_Entries;
    int m_nCapacity;
    int m_nCount = 0;
    int m_nNewest = -1;
};
