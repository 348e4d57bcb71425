// The directory tree of a mounted volume, which lives in memory only, and the paths that name its nodes.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "dss/fss/page.h"

namespace ksr {

struct FssTreeNode : FssEntry {
    std::vector<uint32_t> pages;      // addresses, in the order of the content
    std::vector<FssNodeId> children;  // oldest first
};

bool fssIsValidName(std::string_view name);

// Where a path leads. The pointers hold until their nodes are removed or the tree is replaced.
struct FssPlace {
    FssTreeNode* parent;  // null for the root's place
    FssTreeNode* node;    // null when nothing has the name
    std::string name;
};

// Every node in it can be reached from the root.
class FssTree {
public:
    FssTreeNode* root() { return root_ ? find(*root_) : nullptr; }
    FssTreeNode* find(FssNodeId id);
    std::map<FssNodeId, FssTreeNode>& nodes() { return nodes_; }
    // Parents before their children, children in their order.
    std::vector<const FssTreeNode*> preOrder() const;

    // PAL_STATUS_INVALID_PARAMETER for an empty or overlong path, FSS_STATUS_BAD_NAME or FSS_STATUS_NO_PARENT.
    Result<FssPlace> resolve(std::string_view path);

    // Adds the root, or the last child of a directory. Refuses a node that would not make a tree.
    bool add(FssTreeNode node);
    // The node must have no children.
    void remove(FssNodeId id);

    // Counts upwards, and after 65535 starts again from 1, passing over the ids that are taken or withheld.
    Result<FssNodeId> takeId();
    FssNodeId lastId() const { return lastId_; }
    void setLastId(FssNodeId id) { lastId_ = id; }
    // An id that pages outside the tree still carry. A new node that took it would adopt them at the next scan.
    void withholdId(FssNodeId id) { withheld_.insert(id); }

private:
    FssTreeNode* childNamed(const FssTreeNode* parent, std::string_view name);

    std::map<FssNodeId, FssTreeNode> nodes_;
    std::optional<FssNodeId> root_;
    std::set<FssNodeId> withheld_;
    FssNodeId lastId_ = 0;
};

}  // namespace ksr
