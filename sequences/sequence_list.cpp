// The sequence list: the listed sequences in their order.
#include "sequences/sequence_list.h"

#include <utility>

// Holds the sequences as owning pointers in one vector, so filing, reordering and removing shift
// pointers while each Sequence stays at its address.
std::int32_t SequenceList::positionOf(const Sequence *sequence) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == sequence)
            return static_cast<std::int32_t>(i);
    return -1;
}

void SequenceList::append(std::unique_ptr<Sequence> sequence) { items_.push_back(std::move(sequence)); }

std::unique_ptr<Sequence> SequenceList::remove(std::int32_t position)
{
    const auto at = items_.begin() + position;
    std::unique_ptr<Sequence> taken = std::move(*at);
    // Ownership has already left the slot, so erasing it destroys no Sequence; later ones close
    // up, the old position 2 becoming 1 when 1 is removed.
    items_.erase(at);
    return taken;
}

void SequenceList::moveUp(std::int32_t p)
{
    if (p < 1 || p >= count())
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p - 1)]);
}

void SequenceList::moveDown(std::int32_t p)
{
    // On an empty list count() - 1 is -1, so p = 0 is refused too.
    if (p < 0 || p >= count() - 1)
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p + 1)]);
}

void SequenceList::setFontChoice(std::int32_t position, const FontChoice &choice)
{
    at(position).fontChoice = choice;
}
