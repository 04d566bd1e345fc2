// Shared test scaffolding: a temporary data folder and a store on it with a clock the test steps.
#pragma once

#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace sv::test {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // The generator is static and seeded from the process id, so each TempDir in one process
        // draws a new number, and the pid in the name keeps parallel test processes apart.
        static std::mt19937_64 rng{static_cast<uint64_t>(::getpid())};
        path = std::filesystem::temp_directory_path() /
               ("sv-store-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path, ec);
    }
};

class StoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    // This start value is why "__ts" reads "1700000000000" before any step.
    double clock = 1'700'000'000'000.0; // ms; tests move it forward
    std::vector<std::string> logged;

    StoreConfig config() {
        StoreConfig c;
        // The lambda captures this, so every store reads the fixture's current clock; a store must
        // not outlive the fixture.
        c.nowMs = [this] { return clock; };
        c.log = [this](const std::string& kind, const std::string& msg) {
            logged.push_back(kind + ": " + msg);
        };
        return c;
    }
    std::unique_ptr<Store> openStore() {
        auto s = Store::open(dir.path, config());
        EXPECT_TRUE(s.ok()) << s.error();
        // If opening fails, an in-memory store stands in, so the test runs on after the recorded
        // failure.
        return s.ok() ? std::move(s).value() : Store::inMemory(config());
    }
};

} // namespace sv::test
