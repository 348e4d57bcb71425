#include <ksr/ksr.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    static const char text[] = "<hand><finger>thumb</finger><finger>index</finger></hand>";
    xmlDocPtr document = xmlParseMemory(text, sizeof text - 1);
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    xmlXPathObjectPtr found = xmlXPathEval(BAD_CAST "/hand/finger[2]", context);
    xmlChar* name = xmlXPathCastToString(found);
    const int right = strcmp((const char*)name, "index") == 0;

    xmlFree(name); /* a variable, not a function */
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
    return right && ksrBufferFree(NULL) == PAL_STATUS_SUCCESS ? EXIT_SUCCESS : EXIT_FAILURE;
}
