// Arrays of pointers: TPtrArray refers to elements it does not own;
// TIPtrArray owns its elements and deletes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// Two ordered pointer lists over std::vector that differ in what removal means. In TPtrArray,
// taking an entry out leaves the object alive, so whoever owns the object must detach it before
// deleting it. TIPtrArray holds unique_ptr elements, so erasing, flushing or destroying the array
// deletes the objects. Both hand out raw pointers, compare by address and accept null or repeated
// entries unchecked.
template <class T>
class TPtrArray {
public:
    using iterator = typename std::vector<T*>::const_iterator;

    void Add(T* item) { Items.push_back(item); }
    void AddAt(T* item, std::size_t index)
    {
        // An index past the end is clamped, so AddAt(p, 9) on three elements appends at 3 and
        // never forms an iterator beyond end().
        Items.insert(Items.begin() + std::min(index, Items.size()), item);
    }
    // Index of the element, or -1.
    int Find(const T* item) const
    {
        auto it = std::find(Items.begin(), Items.end(), item);
        return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
    }
    bool Detach(const T* item)
    {
        int index = Find(item);
        if (index < 0)
            return false;
        // Only the first match goes; a pointer added twice stays in the list once.
        Items.erase(Items.begin() + index);
        return true;
    }
    void DetachAt(std::size_t index)
    {
        if (index < Items.size())
            Items.erase(Items.begin() + index);
    }
    void Flush() { Items.clear(); }

    // Unchecked, unlike DetachAt: the index must be below Count().
    T* operator[](std::size_t index) const { return Items[index]; }
    std::size_t Count() const { return Items.size(); }
    bool IsEmpty() const { return Items.empty(); }
    iterator begin() const { return Items.begin(); }
    iterator end() const { return Items.end(); }

private:
    std::vector<T*> Items;
};

template <class T>
class TIPtrArray {
public:
    TIPtrArray() = default;
    TIPtrArray(const TIPtrArray&) = delete;
    TIPtrArray& operator=(const TIPtrArray&) = delete;

    // Takes ownership of the element.
    void Add(T* item) { Items.emplace_back(item); }
    void AddAt(T* item, std::size_t index)
    {
        Items.emplace(Items.begin() + std::min(index, Items.size()), item);
    }
    int Find(const T* item) const
    {
        for (std::size_t i = 0; i < Items.size(); ++i) {
            if (Items[i].get() == item)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Removes the element without deleting it: the caller owns it again.
    T* DetachAt(std::size_t index)
    {
        if (index >= Items.size())
            return nullptr;
        // The slot gives up ownership before the erase; otherwise erasing it would delete the
        // object being returned.
        T* item = Items[index].release();
        Items.erase(Items.begin() + index);
        return item;
    }
    // Removes and deletes the element.
    void DestroyAt(std::size_t index)
    {
        if (index < Items.size())
            Items.erase(Items.begin() + index);
    }
    bool Destroy(const T* item)
    {
        int index = Find(item);
        if (index < 0)
            return false;
        DestroyAt(index);
        return true;
    }
    void Flush() { Items.clear(); }

    T* operator[](std::size_t index) const { return Items[index].get(); }
    std::size_t Count() const { return Items.size(); }
    bool IsEmpty() const { return Items.empty(); }

    // Wraps the vector's iterator so that a range-for yields T* rather than the unique_ptr,
    // keeping ownership inside the array. Adding or removing elements during the loop invalidates
    // it.
    class iterator {
    public:
        explicit iterator(typename std::vector<std::unique_ptr<T>>::const_iterator at) : At(at) {}
        T* operator*() const { return At->get(); }
        iterator& operator++() { ++At; return *this; }
        bool operator!=(const iterator& o) const { return At != o.At; }
        bool operator==(const iterator& o) const { return At == o.At; }

    private:
        typename std::vector<std::unique_ptr<T>>::const_iterator At;
    };
    iterator begin() const { return iterator(Items.begin()); }
    iterator end() const { return iterator(Items.end()); }

private:
    std::vector<std::unique_ptr<T>> Items;
};
