#pragma once
// The libraries are built with hidden symbols; what users of qub link to carries QUB_EXPORT.
// Internals (formats, storage) stay out of the dynamic symbol table.
#define QUB_EXPORT __attribute__((visibility("default")))
