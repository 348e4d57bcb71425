// A list that holds its elements inside itself, so that extraction and comparison need not allocate.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace ksr::m3 {

template <class T, size_t Capacity>
class FixedList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == Capacity; }

    T* begin() { return items_.data(); }
    T* end() { return begin() + size_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return begin() + size_; }

    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }
    const T& front() const { return items_[0]; }
    const T& back() const { return items_[size_ - 1]; }

    // Adding to a full list is our own mistake, and throws.
    void append(const T& item) {
        if (full()) throw std::length_error("fixed list is full");
        items_[size_++] = item;
    }
    void insert(T* place, const T& item) {
        append(item);
        std::rotate(place, end() - 1, end());
    }

    void erase(T* place) {
        std::move(place + 1, end(), place);
        --size_;
    }
    // Keeps the order of the rest.
    template <class Predicate>
    void eraseIf(Predicate unwanted) {
        truncate(static_cast<size_t>(std::remove_if(begin(), end(), unwanted) - begin()));
    }
    void truncate(size_t size) { size_ = std::min(size_, size); }

    bool operator==(const FixedList& other) const { return std::ranges::equal(*this, other); }

private:
    std::array<T, Capacity> items_;
    size_t size_ = 0;
};

}  // namespace ksr::m3
