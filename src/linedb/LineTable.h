#pragma once

// The line table over SQLite. Built by its own change; the commands that use it come with it.
namespace lindquay::linedb {
}
