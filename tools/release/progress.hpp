#pragma once
// Progress of long work (packing, hashing a large package) on standard error,
// shown only when standard error is a terminal: one line, rewritten in place,
// ended when the work is done. Quiet in scripts and logs.

#include <cstdint>
#include <string>

namespace plyx::release {

class Progress {
 public:
  Progress(std::string label, std::uintmax_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advance(std::uintmax_t amount);

 private:
  void show();

  std::string label_;
  std::uintmax_t total_;
  std::uintmax_t done_ = 0;
  int shownPercent_ = -1;
  bool onTerminal_;
};

}  // namespace plyx::release
