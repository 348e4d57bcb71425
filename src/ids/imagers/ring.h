// A fixed number of slots addressed by age, 0 being the newest. Only its construction allocates.
#pragma once

#include <cstddef>
#include <vector>

namespace ksr {

template <class Slot>
class IrRing {
public:
    explicit IrRing(size_t capacity, const Slot& blank = {}) : slots_(capacity, blank) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == slots_.size(); }

    Slot& operator[](size_t age) { return slots_[(newest_ + age) % slots_.size()]; }
    const Slot& operator[](size_t age) const { return slots_[(newest_ + age) % slots_.size()]; }
    Slot& oldest() { return (*this)[size_ - 1]; }

    // The slot to fill. A full ring gives up its oldest.
    Slot& pushNewest() {
        newest_ = (newest_ + slots_.size() - 1) % slots_.size();
        if (!full()) ++size_;
        return (*this)[0];
    }

    // Null when the ring is full.
    Slot* pushOldest() { return full() ? nullptr : &(*this)[size_++]; }

    void dropOldest(size_t count) { size_ -= count; }

private:
    std::vector<Slot> slots_;
    size_t newest_ = 0;
    size_t size_ = 0;
};

}  // namespace ksr
