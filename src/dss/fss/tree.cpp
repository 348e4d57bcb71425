/*
 * Keeps the nodes in a map and links them by id in both directions, with the root as its own
 * parent. A path is cut into checked names and followed down from the root, one name at a time.
 * Adding or removing a node updates the map, the parent's list of children and the root's id
 * together.
 */
#include "dss/fss/tree.h"

#include <limits>

namespace ksr {
namespace {

constexpr size_t kLongestPath = 127;
constexpr size_t kMostComponents = 8;

bool isValidComponent(std::string_view component) {
    constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|\xE5";
    return std::ranges::none_of(component, [&](char character) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be refused as control characters.
        return static_cast<uint8_t>(character) < ' ' || kForbidden.find(character) != std::string_view::npos;
    });
}

Result<std::vector<std::string_view>> splitPath(std::string_view path) {
    if (path.empty() || path.size() > kLongestPath) return palFail(PAL_STATUS_INVALID_PARAMETER);
    std::vector<std::string_view> components;
    // Empty parts are passed over: "/a//b/" gives a and b, while "/" alone gives nothing and is a
    // bad name. The views point into the path, which must outlive them.
    for (size_t begin = 0, end = 0; begin < path.size(); begin = end + 1) {
        end = std::min(path.find('/', begin), path.size());
        if (end > begin) components.push_back(path.substr(begin, end - begin));
    }
    if (components.empty() || components.size() > kMostComponents || !std::ranges::all_of(components, fssIsValidName)) {
        return palFail(FSS_STATUS_BAD_NAME);
    }
    return components;
}

}  // namespace

bool fssIsValidName(std::string_view name) {
    return !name.empty() && name.size() <= kFssLongestName && isValidComponent(name);
}

FssTreeNode* FssTree::find(FssNodeId id) {
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<const FssTreeNode*> FssTree::preOrder() const {
    std::vector<const FssTreeNode*> order;
    std::vector<FssNodeId> pending;
    if (root_) pending.push_back(*root_);
    while (!pending.empty()) {
        const FssTreeNode& node = nodes_.at(pending.back());
        pending.pop_back();
        order.push_back(&node);
        // Reversed, so that the oldest child is popped first: a root with children 2 and 3, where
        // 2 has child 4, gives root, 2, 4, 3.
        pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
    }
    return order;
}

FssTreeNode* FssTree::childNamed(const FssTreeNode* parent, std::string_view name) {
    // A null parent stands for the place above the root, so a path has to begin with the root's
    // own name.
    if (!parent) return root_ && root()->name == name ? root() : nullptr;
    for (const FssNodeId id : parent->children) {
        FssTreeNode& child = nodes_.at(id);
        if (child.name == name) return &child;
    }
    return nullptr;
}

Result<FssPlace> FssTree::resolve(std::string_view path) {
    PAL_TRY_ASSIGN(std::vector<std::string_view> components, splitPath(path));
    FssPlace place{.name = std::string(components.back())};
    if (!root_) return place;

    components.pop_back();
    for (const std::string_view component : components) {
        place.parent = childNamed(place.parent, component);
        if (!place.parent || place.parent->kind != FssPageKind::Directory) return palFail(FSS_STATUS_NO_PARENT);
    }
    place.node = childNamed(place.parent, place.name);
    if (!place.parent && !place.node) return palFail(FSS_STATUS_NO_PARENT);  // there is only one root
    return place;
}

bool FssTree::add(FssTreeNode node) {
    const FssNodeId id = node.id;
    // All checks come before the first change, so a refused node leaves the tree as it was. A name
    // that the directory already has is not refused.
    if (nodes_.contains(id) || node.kind > FssPageKind::FileFirst || !fssIsValidName(node.name)) return false;
    if (node.parent == id) {
        if (root_ || node.kind != FssPageKind::Directory) return false;
        root_ = id;
    } else {
        FssTreeNode* const parent = find(node.parent);
        if (!parent || parent->kind != FssPageKind::Directory) return false;
        parent->children.push_back(id);
    }
    nodes_.emplace(id, std::move(node));
    return true;
}

void FssTree::remove(FssNodeId id) {
    // For the root this searches its own list of children and finds nothing; resetting root_ below
    // lets a new root be added.
    std::erase(nodes_.at(nodes_.at(id).parent).children, id);
    nodes_.erase(id);
    if (root_ == id) root_.reset();
}

Result<FssNodeId> FssTree::takeId() {
    constexpr FssNodeId kHighestId = std::numeric_limits<FssNodeId>::max();
    // At least one id from 1 to 65535 must be free, or the loop below would not end.
    if (nodes_.size() + withheld_.size() >= kHighestId) return palFail(FSS_STATUS_VOLUME_FULL);
    do {
        // 41 gives 42, and 65535 % 65535 + 1 gives 1, so 0 is never handed out.
        lastId_ = static_cast<FssNodeId>(lastId_ % kHighestId + 1);
    } while (nodes_.contains(lastId_) || withheld_.contains(lastId_));
    return lastId_;
}

}  // namespace ksr
