// Tables of workspaces that are over, kept for the next workspace of the
// process: passes and writes come one after another, and tables whose pages
// are in memory cost a clear or nothing, where fresh ones cost a page fault
// per page they touch. A few are kept, one for each workspace that may live
// at once on a small machine; any thread may give and take.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

template <class Tables, std::size_t limit>
class TableStore {
public:
    TableStore() : kept() {}
    ~TableStore() {}
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    // The tables given last, if any.
    std::optional<Tables> take() {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept.empty()) return std::nullopt;
        std::optional<Tables> tables(std::move(kept.back()));
        kept.pop_back();
        return tables;
    }
    // Keeps tables while there is room; nothing is lost otherwise, they are
    // simply freed.
    void give(Tables&& tables) {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept.size() >= limit) return;
        try {
            kept.push_back(std::move(tables));
        } catch (...) {
        }
    }

private:
    std::mutex mutex;
    // In a union, so that no destructor ever runs on it.
    union {
        std::vector<Tables> kept;
    };
};
