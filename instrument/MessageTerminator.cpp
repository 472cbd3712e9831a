// Strips the newline that ends a program message, and the carriage return some clients put
// before it.
#include "instrument/MessageTerminator.h"

std::string_view WithoutTerminator(std::string_view message) {
    if (message.ends_with('\n')) {
        message.remove_suffix(1);
        if (message.ends_with('\r')) {
            message.remove_suffix(1);
        }
    }
    return message;
}
