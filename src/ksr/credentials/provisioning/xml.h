// The little of libxml2 that the provisioning messages need. A document belongs to one thread at a time.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "pal/os/owned.h"

namespace ksr {

using XmlDocument = Owned<xmlDoc*, xmlFreeDoc>;

inline constexpr size_t kLongestXmlValue = 2047;

// Null unless the text is a well-formed document without a document type. So no entity is ever declared, and nothing
// is loaded, whatever defaults the application has given the libxml2 that it shares with us.
XmlDocument ksrXmlParse(std::string_view text);

// The first element of that name among `from`, the siblings after it, and their descendants; or null.
const xmlNode* ksrXmlFindElement(const xmlNode* from, std::string_view name);

// The content of an element's first child, or one of its attributes. Nothing when the element is null, or the value is
// missing or longer than kLongestXmlValue.
std::optional<std::string> ksrXmlGetValue(const xmlNode* element);
std::optional<std::string> ksrXmlGetValue(const xmlNode* element, const char* attribute);

// Builds a document. It remembers a failure, so that only text() need be checked.
class XmlBuilder {
public:
    explicit XmlBuilder(const char* rootName);

    xmlNode* root() const { return root_; }
    xmlNode* element(xmlNode* parent, const char* name);
    void element(xmlNode* parent, const char* name, const std::string& text);
    void attribute(xmlNode* element, const char* name, const std::string& value);

    // Indented UTF-8. Nothing after a failure, or when a text held what XML cannot.
    std::optional<std::string> text() const;

private:
    XmlDocument document_;
    xmlNode* root_ = nullptr;
    bool ok_ = true;
};

}  // namespace ksr
