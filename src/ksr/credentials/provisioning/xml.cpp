#include "ksr/credentials/provisioning/xml.h"

#include <libxml/chvalid.h>
#include <libxml/parser.h>

#include <climits>
#include <mutex>

namespace ksr {
namespace {

void freeXmlText(xmlChar* text) { xmlFree(text); }
using XmlText = Owned<xmlChar*, freeXmlText>;

const xmlChar* toXml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
std::string_view fromXml(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// It is never cleaned up, because the application may be using it too.
void startLibxml() {
    static std::once_flag started;
    std::call_once(started, xmlInitParser);
}

void refuseDocumentType(void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxt*>(parser));
}

std::optional<std::string> boundedValue(const xmlChar* value) {
    if (!value || fromXml(value).size() > kLongestXmlValue) return std::nullopt;
    return std::string(fromXml(value));
}

// libxml2 writes out whatever it is given.
bool isXmlText(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        int length = static_cast<int>(std::min<size_t>(text.size() - at, 4));
        const int character = xmlGetUTF8Char(toXml(&text[at]), &length);
        if (character < 0 || !xmlIsChar(static_cast<unsigned>(character))) return false;
        at += static_cast<size_t>(length);
    }
    return true;
}

}  // namespace

XmlDocument ksrXmlParse(std::string_view text) {
    startLibxml();
    const Owned<xmlParserCtxt*, xmlFreeParserCtxt> parser(xmlNewParserCtxt());
    if (!parser || text.empty() || text.size() > INT_MAX) return nullptr;
    parser->sax->internalSubset = refuseDocumentType;

    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocument document(
        xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOptions));
    // A parser that was stopped leaves the empty document that it had begun.
    if (document && !xmlDocGetRootElement(document.get())) document.reset();
    return document;
}

// The parser limits the depth of a document, and with it that of the recursion.
const xmlNode* ksrXmlFindElement(const xmlNode* from, std::string_view name) {
    for (const xmlNode* node = from; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (fromXml(node->name) == name) return node;
        if (const xmlNode* const below = ksrXmlFindElement(node->children, name)) return below;
    }
    return nullptr;
}

std::optional<std::string> ksrXmlGetValue(const xmlNode* element) {
    return boundedValue(element && element->children ? element->children->content : nullptr);
}

std::optional<std::string> ksrXmlGetValue(const xmlNode* element, const char* attribute) {
    const XmlText value(element ? xmlGetProp(element, toXml(attribute)) : nullptr);
    return boundedValue(value.get());
}

XmlBuilder::XmlBuilder(const char* rootName) {
    startLibxml();
    document_.reset(xmlNewDoc(toXml("1.0")));
    if (document_) root_ = xmlNewDocNode(document_.get(), nullptr, toXml(rootName), nullptr);
    if (root_) xmlDocSetRootElement(document_.get(), root_);
    ok_ = root_ != nullptr;
}

xmlNode* XmlBuilder::element(xmlNode* parent, const char* name) {
    xmlNode* const child = ok_ ? xmlNewChild(parent, nullptr, toXml(name), nullptr) : nullptr;
    ok_ = child != nullptr;
    return child;
}

void XmlBuilder::element(xmlNode* parent, const char* name, const std::string& text) {
    ok_ = ok_ && isXmlText(text) && xmlNewTextChild(parent, nullptr, toXml(name), toXml(text.c_str()));
}

void XmlBuilder::attribute(xmlNode* element, const char* name, const std::string& value) {
    ok_ = ok_ && isXmlText(value) && xmlNewProp(element, toXml(name), toXml(value.c_str()));
}

std::optional<std::string> XmlBuilder::text() const {
    xmlChar* dumped = nullptr;
    int size = 0;
    if (ok_) xmlDocDumpFormatMemoryEnc(document_.get(), &dumped, &size, "UTF-8", 1);
    const XmlText owned(dumped);
    if (!owned) return std::nullopt;
    return std::string(fromXml(dumped));
}

}  // namespace ksr
