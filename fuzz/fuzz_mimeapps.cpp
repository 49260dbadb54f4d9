// mimeapps.list belongs to the user and every other program: whatever it holds, reading and writing it back
// unedited keeps its bytes, and adding the program for a type and taking it out again gives the file back.
#include "MimeApps.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TMimeAppsList list(text);
    if (list.Text() != text)
        std::abort();

    // Where the file already names the program, or its last line has no line end, the round trip cannot be
    // exact (the program is moved to the front; a line end is added before new lines): only the others count.
    const std::string id = "kestrom-viewer.desktop";
    if (text.find(id) != std::string::npos || (!text.empty() && text.back() != '\n'))
        return 0;
    for (const char* type : { "image/png", "image/jpeg" }) {
        TMimeAppsList edited(text);
        edited.Associate(type, id);
        if (!edited.IsDefault(type, id))
            std::abort();
        edited.Unassociate(type, id);
        if (edited.IsDefault(type, id))
            std::abort();
        // Section headers that had to be added stay; everything before them is the file as it was.
        const std::string back = edited.Text();
        if (back.compare(0, text.size(), text) != 0)
            std::abort();
        const std::string rest = back.substr(text.size());
        if (rest != "" && rest != "[Default Applications]\n" && rest != "[Added Associations]\n"
            && rest != "[Default Applications]\n[Added Associations]\n")
            std::abort();
    }
    return 0;
}
