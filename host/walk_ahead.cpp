#include "host/walk_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

// Looks at names cost system calls, not processor time of the program's
// own: a few helpers keep ahead of the walk.
constexpr int kMaxHelpers = 4;

enum class LookState { queued, taking, taken };

struct PendingLook {
  LookState state = LookState::queued;
  int depth = 0;
  DirectoryLook look;
};

void CollectName(void* user, const char* name) { static_cast<std::vector<std::string>*>(user)->push_back(name); }

}  // namespace

struct WalkAhead {
  WalkRules rules;
  std::mutex mutex;
  std::condition_variable helperWake;  // a directory queued, or stopping
  std::condition_variable lookTaken;   // a helper finished a look
  std::unordered_map<std::string, PendingLook> looks;
  std::deque<std::string> queue;  // the walk comes to the front first
  bool stopping = false;
  std::vector<std::thread> helpers;
};

namespace {

// The child directories the walk will enter, queued in its order ahead of
// those queued before (it enters them first). The mutex is not held.
void QueueDirectories(WalkAhead* walk, const std::vector<std::string>& directories, int depth) {
  if (walk == nullptr || directories.empty()) return;
  {
    std::lock_guard<std::mutex> lock(walk->mutex);
    for (auto d = directories.rbegin(); d != directories.rend(); ++d) {
      if (!walk->looks.try_emplace(*d, PendingLook{LookState::queued, depth, {}}).second) continue;
      walk->queue.push_front(*d);
    }
  }
  walk->helperWake.notify_all();
}

DirectoryLook TakeLook(WalkAhead* walk, const WalkRules& rules, const std::string& relative, int depth) {
  DirectoryLook look;
  std::vector<std::string> names;
  look.error = ListDirectoryNames(rules.onDisk(relative).c_str(), CollectName, &names);
  std::sort(names.begin(), names.end());
  std::vector<std::string> directories;
  look.children.reserve(names.size());
  for (std::string& name : names) {
    ChildLook child;
    const std::string path = rules.childPath(relative, name);
    const std::string onDisk = rules.onDisk(path);
    child.error = InspectNode(onDisk.c_str(), false, &child.node);
    if (child.error == 0 && child.node.kind == NodeKind::file && rules.opens(path, child.node))
      child.readable = MayReadFile(onDisk.c_str());
    if (child.error == 0 && child.node.kind == NodeKind::directory && rules.enters(path, depth + 1))
      directories.push_back(path);
    child.name = std::move(name);
    look.children.push_back(std::move(child));
  }
  QueueDirectories(walk, directories, depth + 1);
  return look;
}

void RunHelper(WalkAhead* walk) {
  std::unique_lock<std::mutex> lock(walk->mutex);
  for (;;) {
    walk->helperWake.wait(lock, [&] { return walk->stopping || !walk->queue.empty(); });
    if (walk->stopping) return;
    const std::string relative = std::move(walk->queue.front());
    walk->queue.pop_front();
    auto it = walk->looks.find(relative);
    if (it == walk->looks.end() || it->second.state != LookState::queued) continue;
    it->second.state = LookState::taking;
    const int depth = it->second.depth;
    lock.unlock();
    DirectoryLook look = TakeLook(walk, walk->rules, relative, depth);
    lock.lock();
    it = walk->looks.find(relative);
    it->second.look = std::move(look);
    it->second.state = LookState::taken;
    walk->lookTaken.notify_all();
  }
}

}  // namespace

void WalkAheadStop::operator()(WalkAhead* walk) const {
  {
    std::lock_guard<std::mutex> lock(walk->mutex);
    walk->stopping = true;
  }
  walk->helperWake.notify_all();
  for (std::thread& t : walk->helpers) t.join();
  delete walk;
}

WalkAheadPtr StartWalkAhead(WalkRules rules) {
  const int count = std::min(kMaxHelpers, CountUsableProcessors() - 1);
  if (count < 1) return nullptr;
  WalkAheadPtr walk(new WalkAhead{});
  walk->rules = std::move(rules);
  try {
    for (int i = 0; i < count; i++) walk->helpers.emplace_back(RunHelper, walk.get());
  } catch (...) {
    // The threads that started stop again; the walk looks by itself.
    return nullptr;
  }
  return walk;
}

DirectoryLook LookAtDirectory(WalkAhead* walk, const WalkRules& rules, const std::string& relative, int depth) {
  if (walk == nullptr) return TakeLook(nullptr, rules, relative, depth);
  std::unique_lock<std::mutex> lock(walk->mutex);
  // Not a structured binding: the wait's lambda below reassigns it.
  const auto emplaced = walk->looks.try_emplace(relative, PendingLook{LookState::taking, depth, {}});
  auto it = emplaced.first;
  if (emplaced.second || it->second.state == LookState::queued) {
    // No helper has come to it: the walk takes the look itself.
    it->second.state = LookState::taking;
    lock.unlock();
    DirectoryLook look = TakeLook(walk, rules, relative, depth);
    lock.lock();
    walk->looks.erase(relative);
    return look;
  }
  walk->lookTaken.wait(lock, [&] {
    it = walk->looks.find(relative);
    return it->second.state == LookState::taken;
  });
  DirectoryLook look = std::move(it->second.look);
  walk->looks.erase(it);
  return look;
}
