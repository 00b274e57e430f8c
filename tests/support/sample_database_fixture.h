// The sample parameter database loaded through the file read manager, so that code reading it through
// GetParamDatabase sees a real one; tests then set the rows they read in memory.
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

// Writes the sample parameter files and texts into an archive fixture's folder and loads the database from
// them on pool 1; the caller checks HasFatalFailure.
inline void LoadSampleParamDatabase(const std::string& archiveFolder) {
    content::ArchiveContent entries;
    content::AddSampleParamFiles(entries);
    content::AddSampleTexts(entries);
    ASSERT_TRUE(content::WriteArchives(archiveFolder, entries));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
}

class CSampleDatabaseFixture : public CArchiveFixture {
protected:
    explicit CSampleDatabaseFixture(std::string folderPrefix) : CArchiveFixture(std::move(folderPrefix)) {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        LoadSampleParamDatabase(kArchiveFolder);
        if (HasFatalFailure()) return;
        database = GetParamDatabase();
    }

    void TearDown() override {
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CArchiveFixture::TearDown();
        ResetApplication();
    }

    CParamDatabase* database = nullptr;
};
