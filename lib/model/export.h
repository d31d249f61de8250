#pragma once
// pldlib is built with hidden symbols; the classes and functions the program and other users of
// the library link to carry PLD_EXPORT. It lives in model/ because every folder that exports
// something may include model/.
#define PLD_EXPORT __attribute__((visibility("default")))
