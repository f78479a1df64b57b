// Sequential ItemAt and SortBy over 100,000 items of a block-chain collection, each against
// the same work on a flat std::vector of the same pointers (std::sort by the same routine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/collection.h"
#include "bench_support.h"

namespace {

using kelmo::bench::Clock;

constexpr int kItems = 100000;
constexpr int kRounds = 5;

double BestSeconds(const std::function<void()>& fn) {
  return kelmo::bench::BestSeconds(kRounds, fn);
}

void Report(const char* what, double ours, double peer) {
  std::printf("%-44s %10.3f ms   std peer %10.3f ms   ratio %6.2f\n", what, ours * 1e3, peer * 1e3,
              peer > 0 ? ours / peer : 0.0);
}

std::string RandomText(std::mt19937& rng) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  std::string s(4 + rng() % 20, ' ');
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

int main() {
  using kelmo::Collection;
  using kelmo::TextItem;
  std::mt19937 rng(2024);

  // The area table's block sizes.
  auto coll = Collection::Create(200, 200);
  std::vector<void*> flat;
  for (int i = 0; i < kItems; ++i) {
    void* item = TextItem::Create(RandomText(rng)).release();
    coll->Append(item);
    flat.push_back(item);
  }
  std::printf("%d items, %d blocks; best of %d rounds; ratio = ours / std peer\n", kItems,
              coll->BlockCount(), kRounds);

  volatile std::uintptr_t sink = 0;
  const double walk = BestSeconds([&] {
    std::uintptr_t x = 0;
    for (std::int32_t i = 1; i <= coll->Count(); ++i) {
      x += reinterpret_cast<std::uintptr_t>(coll->ItemAt(i));
    }
    sink = sink + x;
  });
  const double walk_peer = BestSeconds([&] {
    std::uintptr_t x = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) x += reinterpret_cast<std::uintptr_t>(flat[i]);
    sink = sink + x;
  });
  Report("ItemAt 1..Count in order", walk, walk_peer);
  // The same walk with the count read once: what is left is ItemAt itself.
  const double walk_n = BestSeconds([&] {
    std::uintptr_t x = 0;
    const std::int32_t n = coll->Count();
    for (std::int32_t i = 1; i <= n; ++i) x += reinterpret_cast<std::uintptr_t>(coll->ItemAt(i));
    sink = sink + x;
  });
  Report("ItemAt 1..n in order, Count read once", walk_n, walk_peer);

  std::vector<std::int32_t> order(kItems);
  for (int i = 0; i < kItems; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  const double jump = BestSeconds([&] {
    std::uintptr_t x = 0;
    for (std::int32_t i : order) x += reinterpret_cast<std::uintptr_t>(coll->ItemAt(i));
    sink = sink + x;
  });
  const double jump_peer = BestSeconds([&] {
    std::uintptr_t x = 0;
    for (std::int32_t i : order) {
      x += reinterpret_cast<std::uintptr_t>(flat[static_cast<std::size_t>(i - 1)]);
    }
    sink = sink + x;
  });
  Report("ItemAt at random positions", jump, jump_peer);

  // Each round sorts the same shuffled order.
  std::vector<void*> shuffled = flat;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  auto refill = [&] {
    std::int32_t i = 1;
    for (void* p : shuffled) coll->ReplaceAt(i++, p);
  };
  // Rounds of ours and the peer alternate, so a busy machine burdens both alike.
  double sort_time = 1e30;
  double sort_peer = 1e30;
  for (int r = 0; r < kRounds; ++r) {
    refill();
    auto t0 = Clock::now();
    coll->SortBy(kelmo::TextItemOrder);
    sort_time = std::min(sort_time, std::chrono::duration<double>(Clock::now() - t0).count());
    std::vector<void*> v = shuffled;
    t0 = Clock::now();
    std::sort(v.begin(), v.end(),
              [](const void* a, const void* b) { return kelmo::TextItemOrder(a, b) == 255; });
    sort_peer = std::min(sort_peer, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  Report("SortBy(TextItemOrder) of random texts", sort_time, sort_peer);

  // The sort must have produced an ordered table.
  for (std::int32_t i = 2; i <= coll->Count(); ++i) {
    if (kelmo::TextItemOrder(coll->ItemAt(i - 1), coll->ItemAt(i)) == 1) {
      std::printf("not sorted at %d\n", i);
      return 1;
    }
  }
  return 0;
}
