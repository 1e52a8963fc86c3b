/*
 * Joins both strings for what() before moving them into fields.
 */
#include "zphException.h"

zphException::zphException(std::string name, std::string reason)
    : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
