/*
 * zek_lru11_p.h: a small least-recently-used key/value cache.
 *
 * The cache keeps at most maxSize + elasticity entries: when one more is
 * stored it is pruned back to maxSize, dropping the least recently used
 * entries first. Pruning in batches keeps a cache that hovers around its
 * limit from evicting on every store. A maxSize of 0 disables pruning.
 *
 * No locking: a cache is used by one thread, or its owner guards it.
 */
#ifndef ZEK_LRU11_P_H_INCLUDED
#define ZEK_LRU11_P_H_INCLUDED

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace lru11
{

template <class Key, class Value, class Hash = std::hash<Key>,
          class KeyEqual = std::equal_to<Key>>
class Cache
{
  public:
    using KeyValuePair = std::pair<Key, Value>;
    using ListType = std::list<KeyValuePair>;

    explicit Cache(size_t maxSize = 64, size_t elasticity = 10)
        : maxSize_(maxSize), elasticity_(elasticity)
    {
    }

    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    size_t size() const
    {
        return cache_.size();
    }
    bool empty() const
    {
        return cache_.empty();
    }
    size_t getMaxSize() const
    {
        return maxSize_;
    }
    size_t getElasticity() const
    {
        return elasticity_;
    }

    void clear()
    {
        cache_.clear();
        keys_.clear();
    }

    /** Stores or replaces the value; the key becomes the most recent. */
    void insert(const Key &key, const Value &value)
    {
        const auto iter = cache_.find(key);
        if (iter != cache_.end())
        {
            iter->second->second = value;
            keys_.splice(keys_.begin(), keys_, iter->second);
            return;
        }
        keys_.emplace_front(key, value);
        cache_[key] = keys_.begin();
        prune();
    }

    /** Copies the value out and refreshes the key; false when absent. */
    bool tryGet(const Key &key, Value &valueOut)
    {
        const auto iter = cache_.find(key);
        if (iter == cache_.end())
            return false;
        keys_.splice(keys_.begin(), keys_, iter->second);
        valueOut = iter->second->second;
        return true;
    }

    /** Pointer to the stored value (refreshing the key), or null. Valid
     * until the entry is removed. */
    Value *getPtr(const Key &key)
    {
        const auto iter = cache_.find(key);
        if (iter == cache_.end())
            return nullptr;
        keys_.splice(keys_.begin(), keys_, iter->second);
        return &(iter->second->second);
    }

    bool contains(const Key &key) const
    {
        return cache_.find(key) != cache_.end();
    }

    bool remove(const Key &key)
    {
        const auto iter = cache_.find(key);
        if (iter == cache_.end())
            return false;
        keys_.erase(iter->second);
        cache_.erase(iter);
        return true;
    }

    /** Calls f(key, value) from the most to the least recently used. */
    template <class F> void cwalk(F &f) const
    {
        for (const auto &kv : keys_)
            f(kv.first, kv.second);
    }

  protected:
    size_t prune()
    {
        const size_t maxAllowed = maxSize_ + elasticity_;
        if (maxSize_ == 0 || cache_.size() <= maxAllowed)
            return 0;
        size_t count = 0;
        while (cache_.size() > maxSize_)
        {
            cache_.erase(keys_.back().first);
            keys_.pop_back();
            ++count;
        }
        return count;
    }

  private:
    std::unordered_map<Key, typename ListType::iterator, Hash, KeyEqual> cache_{};
    ListType keys_{};
    size_t maxSize_;
    size_t elasticity_;
};

}  // namespace lru11

#endif /* ZEK_LRU11_P_H_INCLUDED */
