// Runs written over one another where the later write wins, each byte
// written once: the runs are taken from the last one back, and each writes
// only where no later run has. The work is the bytes written plus a
// logarithm per run, however the runs overlap: a thousand runs over one
// 16 MiB range cost one 16 MiB write, not a thousand.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

class CLaidOnce {
 public:
  // Claims [qwFrom, qwTo): fn(from, to) is called, in ascending order, for
  // each part no run claimed before (a later run, when they are taken from
  // the last one back) covers.
  template <typename F>
  void Claim(uint64_t qwFrom, uint64_t qwTo, F fn) {
    if (qwFrom >= qwTo) return;
    // The first claimed range that ends after qwFrom.
    auto it = m_claimed.upper_bound(qwFrom);
    if (it != m_claimed.begin() && std::prev(it)->second > qwFrom) --it;
    uint64_t qwStart = qwFrom, qwEnd = qwTo, qwAt = qwFrom;
    while (it != m_claimed.end() && it->first <= qwTo) {
      if (it->first > qwAt) fn(qwAt, it->first);
      if (it->second > qwAt) qwAt = it->second;
      if (it->first < qwStart) qwStart = it->first;
      if (it->second > qwEnd) qwEnd = it->second;
      it = m_claimed.erase(it);
    }
    if (qwAt < qwTo) fn(qwAt, qwTo);
    // One range for all it touched: each range is merged away at most once.
    m_claimed.emplace(qwStart, qwEnd);
  }

 private:
  std::map<uint64_t, uint64_t> m_claimed;  // start -> end, apart from each other
};
