/*
 * Keeps the latest entries in a fixed ring: Push advances the newest index and overwrites the
 * oldest entry once full, and Get counts back from it.
 */
#include "app/graph_data.h"

CDataTable::CDataTable(int capacity)
    : m_Entries(capacity > 0 ? static_cast<std::size_t>(capacity) : 0u, 0),
      m_nCapacity(capacity > 0 ? capacity : 0) {}

CDataTable::~CDataTable() = default;

void CDataTable::Reset() {
    // The entries stay; only the count and the newest index forget them.
    m_nCount = 0;
    m_nNewest = -1;
}

void CDataTable::Push(int value) {
    if (m_nCapacity <= 0) return;
    ++m_nNewest;
    if (m_nNewest >= m_nCapacity) m_nNewest = 0;
    m_Entries[static_cast<std::size_t>(m_nNewest)] = value;
    if (m_nCount < m_nCapacity) ++m_nCount;
}

int CDataTable::Get(int age) const {
    if (age >= m_nCount) return 255;
    int index = m_nNewest - age;
    // With 512 entries, newest index 2 and age 5, -3 becomes 509.
    if (index < 0) index += m_nCapacity;
    if (index < 0 || index >= m_nCapacity) return -1;
    return m_Entries[static_cast<std::size_t>(index)];
}

int CDataTable::GetNewest() const {
    // A stored -1 looks the same as an empty table.
    if (m_nNewest < 0) return -1;
    return m_Entries[static_cast<std::size_t>(m_nNewest)];
}
