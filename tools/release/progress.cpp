/*
 * Counts finished bytes against a total and redraws a status line when the whole percentage
 * changes, so frequent advance calls cost little output.
 */
#include "tools/release/progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace plyx::release {

Progress::Progress(std::string label, std::uintmax_t total)
    : label_(std::move(label)), total_(total), onTerminal_(::isatty(STDERR_FILENO) == 1) {
  show();
}

Progress::~Progress() {
  if (!onTerminal_) return;
  done_ = total_;
  show();
  std::fputc('\n', stderr);
}

void Progress::advance(std::uintmax_t amount) {
  done_ += amount;
  show();
}

void Progress::show() {
  if (!onTerminal_) return;
  // An empty total counts as finished, which also avoids dividing by zero; otherwise 50 of 200
  // gives 25.
  const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  std::fprintf(stderr, "\r\033[K%s: %3d%% of %.1f MB", label_.c_str(), percent, static_cast<double>(total_) / 1e6);
  std::fflush(stderr);
}

}  // namespace plyx::release
