// zentavo-cli's exit statuses, as the manual page and --help list them.
#pragma once

constexpr int exitSuccess = 0;
constexpr int exitSelfTestFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitCardNotOpened = 3;
constexpr int exitOutputFailed = 4;
