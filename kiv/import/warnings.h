// Warnings: what an import read but could not take as it was written, and
// went on without (a duration it cannot read, a timestamp that is no
// time), counted by kind, with the first place of each, so that a file of
// ten thousand such cases gives one line and still names where to look.
//
// A warning never stops an import; an error does (import.h).
#ifndef TALLYSCOPE_KIV_IMPORT_WARNINGS_H_
#define TALLYSCOPE_KIV_IMPORT_WARNINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::import {

struct Warning {
  std::string kind;   // "duration", ...: one line per kind
  std::string first;  // "FILE: line L, column C: what", the first of its kind
  int64_t count = 0;
};

class Warnings {
 public:
  // `count` more of `kind`; `first` says where, if none came before.
  void Add(const std::string& kind, const std::string& first, int64_t count = 1) {
    for (Warning& w : list_) {
      if (w.kind == kind) {
        w.count += count;
        return;
      }
    }
    list_.push_back({kind, first, count});
  }
  const std::vector<Warning>& list() const { return list_; }
  void Clear() { list_.clear(); }

 private:
  std::vector<Warning> list_;
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_WARNINGS_H_
