// The history page's preparation, rows, rails and lane meshes on generated histories run through
// the backend's graph, and its keys and placeholders in a headless window.
#include <gtest/gtest.h>

#include <random>

#include "app/git/commit_detail.hpp"
#include "app/git/history.hpp"
#include "app/git/rails.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using testing::joined_texts;

git::Commit commit(std::string hash, std::vector<std::string> parents, std::vector<std::string> refs = {}) {
    git::Commit c;
    c.short_hash = hash.substr(0, 7);
    c.hash = std::move(hash);
    c.parents = std::move(parents);
    c.subject = "subject " + c.hash;
    c.refs = std::move(refs);
    return c;
}

// A first-parent line of `n` commits, newest first, the oldest a root; h<i> names commit i.
std::vector<git::Commit> line(std::size_t n, std::size_t offset = 0) {
    std::vector<git::Commit> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string> parents;
        if (i + 1 < n) parents.push_back("h" + std::to_string(offset + i + 1));
        out.push_back(commit("h" + std::to_string(offset + i), parents));
    }
    return out;
}

struct Lists {
    Shared<std::vector<git::Commit>> commits;
    Shared<std::vector<git::GraphRow>> graph;
};
Lists lists_of(std::vector<git::Commit> commits) {
    auto rows = git::graph_rows(commits);
    return {std::make_shared<const std::vector<git::Commit>>(std::move(commits)), std::make_shared<const std::vector<git::GraphRow>>(std::move(rows))};
}

struct Page {
    GitState state;
    HistoryView view;
    ui::Instant now{1'000'000'000};

    Page() {
        state.repo = git::RepoPaths{"/x", "/x/.git", "/x/.git"};
        state.loaded = true;
        for (auto* s : {&view.chain_spring, &view.new_rows_spring, &view.head_spring, &view.selection_spring}) *s = shell::Spring::at(1, now);
    }
    void set(const Lists& l) {
        state.commits = l.commits;
        state.graph = l.graph;
    }
    HistoryRowContext prepare(bool dark = false) { return prepare_history(view, state, nullptr, now, dark, false); }
};

TEST(HistoryPrepare, LaneCountAndEdges) {
    // Rows given by hand: row 0 has an edge to lane 11 and one whose next row lacks its lane.
    std::vector<git::GraphRow> rows(3);
    rows[0].width = 14;
    rows[0].edges_out = {{0, 0, 1}, {3, 11, 2}, {1, 4, 3}};
    rows[1].edges_in = {{0, 0, 1}, {4, 2, 3}};
    rows[1].edges_out = {{0, 0, 1}};
    rows[2].edges_in = {{0, 0, 1}};
    rows[2].edges_out = {{0, 5, 4}};
    Page p;
    p.set({std::make_shared<const std::vector<git::Commit>>(line(3)), std::make_shared<const std::vector<git::GraphRow>>(rows)});
    const auto ctx = p.prepare();
    EXPECT_EQ(ctx.lane_count, 10u);
    EXPECT_EQ(p.view.lane_count, 10u);
    EXPECT_EQ((ctx.lane_count + 1) * kLaneWidth, 231.0f);
    // Row 0: 0→0 goes on to lane 0; 3→11 is past lane 9; 1→4 goes on to lane 2. Row 2 is the last.
    const std::vector<LaneEdge> want{{0, 0, 0, 0, 1}, {0, 1, 4, 2, 3}, {1, 0, 0, 0, 1}, {2, 0, 5, 5, 4}};
    EXPECT_EQ(p.view.lane_edges, want);
    EXPECT_EQ(p.view.row_edge_start, (std::vector<std::uint64_t>{0, 2, 3, 4}));
    // A missing in-edge drops the edge.
    rows[1].edges_in = {{0, 0, 1}};
    p.set({p.state.commits, std::make_shared<const std::vector<git::GraphRow>>(rows)});
    p.prepare();
    EXPECT_EQ(p.view.lane_edges.size(), 3u);
}

TEST(HistoryPrepare, FirstParentsAndChains) {
    // h0 (merge of h1 and x9), h1, h2 (parent outside the list), and a root r.
    std::vector<git::Commit> c{commit("h0", {"h1", "x9"}), commit("h1", {"h2"}), commit("h2", {"gone"}), commit("r", {})};
    Page p;
    p.set(lists_of(c));
    p.prepare();
    EXPECT_EQ(p.view.first_parent_row, (std::vector<std::optional<std::size_t>>{1, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(p.view.parent_outside, (std::vector<bool>{false, false, true, false}));
    const auto& g = *p.state.graph;
    const ParentChain from_top = parent_chain(p.view, 0, g.size(), g);
    EXPECT_EQ(from_top.on_chain, (std::vector<std::uint8_t>{1, 1, 1, 0}));
    // h2's parent is outside: its path runs to the last row.
    EXPECT_TRUE(from_top.lane_at_row[3].has_value());
    const ParentChain root = parent_chain(p.view, 3, g.size(), g);
    EXPECT_EQ(root.on_chain, (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(root.lane_at_row, (std::vector<std::optional<std::uint64_t>>{std::nullopt, std::nullopt, std::nullopt, g[3].column}));
}

TEST(HistoryPrepare, NewRowsAnimateOnlySmallReloads) {
    Page p;
    p.set(lists_of(line(1000, 100)));
    p.prepare();
    EXPECT_TRUE(p.view.new_rows.empty());  // a first load animates nothing
    EXPECT_EQ(p.view.new_rows_spring.position, 1);
    auto three = line(3);
    three.back().parents = {"h100"};
    auto more = line(1000, 100);
    three.insert(three.end(), more.begin(), more.end());
    p.set(lists_of(three));
    p.now += std::chrono::milliseconds(16);
    const auto ctx = p.prepare();
    EXPECT_EQ(p.view.new_rows, (std::unordered_set<std::size_t>{0, 1, 2}));
    EXPECT_LT(ctx.new_rows_progress, 1);
    // The known hashes point into the list they came from.
    EXPECT_EQ(p.view.known_hashes.size(), 1003u);
    EXPECT_EQ(p.view.known_hashes.count(std::string_view((*p.view.commits_seen)[0].hash)), 1u);
    auto nine = line(9, 5000);
    nine.back().parents = {"h0"};
    nine.insert(nine.end(), three.begin(), three.end());
    p.set(lists_of(nine));
    p.prepare();
    EXPECT_TRUE(p.view.new_rows.empty());
}

TEST(HistoryPrepare, HeadTracking) {
    Page p;
    auto c = line(4);
    c[0].refs = {"HEAD -> main"};
    p.set(lists_of(c));
    p.prepare();
    EXPECT_EQ(p.view.head_hash, "h0");
    EXPECT_EQ(p.view.head_spring.position, 1);  // the first seen does not animate
    c[0].refs.clear();
    c[2].refs = {"HEAD"};
    p.set(lists_of(c));
    auto ctx = p.prepare();
    EXPECT_EQ(p.view.head_hash, "h2");
    EXPECT_TRUE(ctx.head_animating);
    c[2].refs.clear();
    p.set(lists_of(c));
    p.prepare();
    EXPECT_FALSE(p.view.head_hash);
}

TEST(HistoryPrepare, ChainKeysAndTheirSprings) {
    Page p;
    p.set(lists_of(line(5)));
    p.prepare();
    EXPECT_FALSE(p.view.chain);
    // Another commit shown: a new path, the spring restarted.
    p.view.selected = "h2";
    p.view.selection_shown = true;
    p.prepare();
    ASSERT_TRUE(p.view.chain);
    EXPECT_EQ(p.view.chain->on_chain, (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_FALSE(p.view.previous_chain);
    EXPECT_EQ(p.view.chain_key, "h2");
    EXPECT_EQ(p.view.chain_spring.position, 0);  // restarted, no time gone yet
    // A reload that keeps it: recomputed, nothing fades, the spring at rest.
    p.set(lists_of(line(5)));
    p.prepare();
    EXPECT_EQ(p.view.chain_spring.target, 1);
    EXPECT_EQ(p.view.chain_spring.position, 1);
    EXPECT_FALSE(p.view.previous_chain);
    // Escape: no key, the old path fades out.
    p.view.selection_shown = false;
    p.prepare();
    EXPECT_FALSE(p.view.chain);
    EXPECT_TRUE(p.view.previous_chain);
    EXPECT_EQ(p.view.chain_spring.position, 0);
}

TEST(HistoryPrepare, TheLanePathCacheFollowsThemeAndLanes) {
    Page p;
    std::vector<git::Commit> c{commit("a", {"b", "c"}), commit("c", {"b"}), commit("b", {})};
    p.set(lists_of(c));
    p.prepare();
    LaneEdge curved{0, 0, 1, 1, 1};
    ASSERT_TRUE(lane_mesh(p.view.lane_path_cache, kLaneWidth, kRowHeight, curved, false));
    EXPECT_EQ(p.view.lane_path_cache.meshes.size(), 1u);
    p.prepare();
    EXPECT_EQ(p.view.lane_path_cache.meshes.size(), 1u);
    p.prepare(true);  // dark
    EXPECT_TRUE(p.view.lane_path_cache.meshes.empty());
    ASSERT_TRUE(lane_mesh(p.view.lane_path_cache, kLaneWidth, kRowHeight, curved, false));
    p.set(lists_of(line(3)));  // one lane now
    p.prepare(true);
    EXPECT_TRUE(p.view.lane_path_cache.meshes.empty());
}

// Generated graphs: the kept scans equal a fresh computation after every reload and selection.
TEST(HistoryPrepare, KeptScansMatchAFreshComputation) {
    std::mt19937 rng(7);
    Page p;
    for (int round = 0; round < 30; ++round) {
        const std::size_t n = 5 + rng() % 60;
        std::vector<git::Commit> c;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<std::string> parents;
            if (i + 1 < n) parents.push_back("g" + std::to_string(round % 3) + "-" + std::to_string(i + 1));
            if (i + 3 < n && rng() % 4 == 0) parents.push_back("g" + std::to_string(round % 3) + "-" + std::to_string(i + 2 + rng() % 2));
            c.push_back(commit("g" + std::to_string(round % 3) + "-" + std::to_string(i), parents));
        }
        c[rng() % n].refs = {"HEAD -> main"};
        p.set(lists_of(c));
        p.view.selected = c[rng() % n].hash;
        p.view.selection_shown = rng() % 2;
        const auto ctx = p.prepare();
        const auto& g = *p.state.graph;
        EXPECT_EQ(ctx.lane_count, history_lane_count(g));
        std::optional<std::size_t> head;
        for (std::size_t i = 0; i < n && !head; ++i)
            if (carries_head(c[i])) head = i;
        EXPECT_EQ(p.view.head_hash, c[*head].hash);
        EXPECT_EQ(ctx.selected_row, selected_commit_index(p.view, p.state));
        if (p.view.selection_shown) {
            ASSERT_TRUE(p.view.chain);
            EXPECT_EQ(*p.view.chain, parent_chain(p.view, *ctx.selected_row, g.size(), g));
        } else {
            EXPECT_FALSE(p.view.chain);
        }
    }
}

TEST(LaneMeshes, SlicesSharingAndShapes) {
    LanePathCache cache;
    const std::size_t slices[] = {29, 37, 46, 56, 64};
    for (std::uint64_t shift = 1; shift <= 5; ++shift) {
        auto m = lane_mesh(cache, kLaneWidth, kRowHeight, {0, 0, shift, shift, 2}, false);
        ASSERT_TRUE(m);
        const std::size_t n = slices[shift - 1];
        EXPECT_EQ(m->positions().size(), 4 * (n + 1)) << shift;
        EXPECT_EQ(m->indices().size(), 18 * n) << shift;
        // The ends are horizontal cross-sections: the curve leaves and enters vertically.
        EXPECT_FLOAT_EQ(m->positions()[0].y, 0);
        EXPECT_FLOAT_EQ(m->positions()[0].x, 1.25f * -1);
        EXPECT_FLOAT_EQ(m->positions().back().y, kRowHeight);
    }
    auto right = lane_mesh(cache, kLaneWidth, kRowHeight, {0, 2, 3, 3, 1}, false);
    auto left = lane_mesh(cache, kLaneWidth, kRowHeight, {0, 3, 2, 2, 1}, false);
    ASSERT_EQ(right->positions().size(), left->positions().size());
    // Mirrored, the normal turns over: the cross-section's vertices come in the other order.
    for (std::size_t i = 0; i < right->positions().size(); ++i) {
        const std::size_t j = i - i % 4 + (3 - i % 4);
        EXPECT_NEAR(right->positions()[i].x, -left->positions()[j].x, 1e-4) << i;
        EXPECT_NEAR(right->positions()[i].y, left->positions()[j].y, 1e-4) << i;
    }
    // Another row with the same delta and colour shares the mesh.
    EXPECT_EQ(lane_mesh(cache, kLaneWidth, kRowHeight, {7, 5, 6, 6, 1}, false), right);
    // Colours: transparent edges, the premultiplied line inside; faded differs from full.
    auto faded = lane_mesh(cache, kLaneWidth, kRowHeight, {0, 2, 3, 3, 1}, true);
    EXPECT_EQ(right->colors()[0], (ui::Mesh::Color{0, 0, 0, 0}));
    const ui::Rgba full = lane_colour(1).to_rgba();
    EXPECT_FLOAT_EQ(right->colors()[1][0], full.r * full.a);
    EXPECT_NE(faded->colors()[1], right->colors()[1]);
    for (std::int64_t d = -9; d <= 9; ++d)
        for (std::uint64_t colour = 0; colour < 8; ++colour)
            for (bool f : {false, true}) {
                if (d == 0) continue;
                const std::uint64_t from = d < 0 ? 9 : 0;
                lane_mesh(cache, kLaneWidth, kRowHeight, {0, from, from + d, static_cast<std::uint64_t>(static_cast<std::int64_t>(from) + d), colour}, f);
            }
    EXPECT_EQ(cache.meshes.size(), 288u);
}

RailInputs inputs(const HistoryView& v, LanePathCache& cache) {
    RailInputs in;
    in.lane_edges = &v.lane_edges;
    in.row_edge_start = &v.row_edge_start;
    in.chain = &v.chain;
    in.previous_chain = &v.previous_chain;
    in.new_rows = &v.new_rows;
    in.cache = &cache;
    return in;
}

TEST(Rails, VisibilityAndMeshesFetched) {
    HistoryView v;
    v.lane_edges = {{0, 0, 0, 0, 1}, {0, 0, 1, 1, 2}, {1, 0, 0, 0, 1}};
    v.row_edge_start = {0, 2, 3};
    LanePathCache cache;
    RailInputs in = inputs(v, cache);
    git::Commit c = commit("x", {"y"});
    // No chain: everything full, no faded mesh.
    RailRow r = build_rail_row(in, 0, c, nullptr, false);
    ASSERT_EQ(r.items.size(), 2u);
    for (const auto& it : r.items) EXPECT_EQ(it.visibility, 1);
    EXPECT_TRUE(r.items[1].full_mesh);
    EXPECT_FALSE(r.items[1].faded_mesh);
    // A chain through lane 0 of row 0; the bend is never on it and is painted first.
    v.chain = ParentChain{{0, 0}, {1, 1}};
    r = build_rail_row(in, 0, c, nullptr, false);
    EXPECT_EQ(r.items[0].edge.to, 1u);
    EXPECT_EQ(r.items[0].visibility, 0);
    EXPECT_TRUE(r.items[0].faded_mesh);
    EXPECT_FALSE(r.items[0].full_mesh);
    // Cross-fading at 0.3 from an old path that held the straight line to one that does not.
    v.previous_chain = v.chain;
    v.chain = ParentChain{{std::nullopt, std::nullopt}, {0, 0}};
    in.chain_progress = 0.3f;
    r = build_rail_row(in, 0, c, nullptr, false);
    EXPECT_FLOAT_EQ(r.items[1].visibility, 0.7f);
    EXPECT_TRUE(r.items[0].faded_mesh);
    // Row 1 takes row 0's edges and its own.
    EXPECT_EQ(build_rail_row(in, 1, c, nullptr, false).items.size(), 3u);
}

TEST(Rails, DotsAndRings) {
    HistoryView v;
    v.row_edge_start = {0, 0};
    LanePathCache cache;
    RailInputs in = inputs(v, cache);
    git::GraphRow g;
    g.column = 2;
    g.colour = 3;
    struct Case {
        const char* name;
        git::Commit commit;
        float radius;
    } cases[] = {
        {"plain", commit("a", {"b"}), 4}, {"merge", commit("a", {"b", "c"}), 3}, {"HEAD", commit("a", {"b"}, {"HEAD -> main"}), 5},
        {"detached", commit("a", {"b"}, {"HEAD"}), 5},
    };
    for (const auto& c : cases) {
        RailRow r = build_rail_row(in, 0, c.commit, &g, false);
        EXPECT_TRUE(r.has_dot) << c.name;
        EXPECT_EQ(r.dot_radius, c.radius) << c.name;
        EXPECT_EQ(r.dot_lane, 2u);
        if (c.radius == 5) EXPECT_EQ(r.dot_colour, shell::hsla_of_rgb(0xF8BA3F, 1)) << c.name;
        else EXPECT_EQ(r.dot_colour, toward_full(lane_colour(3), 1)) << c.name;
    }
    v.new_rows = {0};
    in.new_rows_progress = 0.05f;
    RailRow tiny = build_rail_row(in, 0, commit("a", {"b"}), &g, true);
    EXPECT_FLOAT_EQ(tiny.dot_radius, 0.2f);
    in.new_rows_progress = 0.02f;
    tiny = build_rail_row(in, 0, commit("a", {"b"}), &g, true);
    // Painted: no dot below 0.1, the selection ring still.
    ui::Scene scene;
    struct Host : ui::View<Host> {
        RailRow rail;
        ui::AnyElement render(ui::Window&, ui::Context<Host>&) {
            return ui::div().size_full().child(
                ui::canvas([r = rail](ui::Bounds b, ui::Window&, ui::PaintContext& p) { paint_rail_row(r, b, p); }).w(ui::px(231)).h(ui::px(44)));
        }
    };
    auto quads_of = [](RailRow rail) {
        ui::App app;
        auto host = app.insert_entity(Host{{}, std::move(rail)});
        ui::Window w(app, ui::WindowOptions{{300, 100}}, host);
        w.draw();
        std::vector<ui::Quad> out;
        for (const auto* q : w.scene().all<ui::Quad>()) out.push_back(*q);
        return out;
    };
    tiny.selection_progress = 0.5f;
    auto quads = quads_of(tiny);
    ASSERT_EQ(quads.size(), 1u);
    // r = 4 × 0.02 = 0.08; the ring's radius is r + 3 + 4 × 0.5.
    EXPECT_NEAR(quads[0].radii.top_left, 0.08f + 5, 1e-4);
    EXPECT_FLOAT_EQ(quads[0].border_widths.left, 1.5f);
    EXPECT_FLOAT_EQ(quads[0].border_color.a, 0.5f);
    // Column 12: no dot, rings in lane 9 with r = 4; both rings at progress 0 and 1.
    g.column = 12;
    v.new_rows.clear();
    in.head_animating = true;
    for (float p : {0.0f, 1.0f}) {
        in.selection_progress = in.head_progress = p;
        RailRow far = build_rail_row(in, 0, commit("a", {"b"}, {"HEAD -> x"}), &g, true);
        EXPECT_FALSE(far.has_dot);
        EXPECT_EQ(far.dot_lane, 9u);
        quads = quads_of(far);
        if (p == 1) {
            ASSERT_EQ(quads.size(), 1u);  // the HEAD ring has faded out
            EXPECT_FLOAT_EQ(quads[0].radii.top_left, 7);
        } else {
            ASSERT_EQ(quads.size(), 1u);  // the selection ring at alpha 0 is not drawn
            EXPECT_FLOAT_EQ(quads[0].radii.top_left, 16);
        }
        EXPECT_FLOAT_EQ(quads[0].bounds.left() + quads[0].bounds.size.width / 2, 10 * kLaneWidth);
    }
}

TEST(RefChips, ByDecoration) {
    const std::unordered_set<std::string> remotes{"origin/main"};
    const ui::Hsla tint = lane_colour(2);
    struct Case {
        const char* decoration;
        const char* texts;
        std::size_t children;
    } cases[] = {
        {"HEAD -> main", "main", 3}, {"origin/main", "origin/main", 1}, {"origin/HEAD", "origin/HEAD", 2}, {"tag: beta", "beta", 2},
        {"HEAD", "HEAD", 1},         {"HEAD -> ", "", 3},              {"tag: ", "", 2},                   {"upstream/dev", "upstream/dev", 2},
    };
    for (const auto& c : cases) {
        ui::Div chip = ref_chip(c.decoration, tint, remotes);
        EXPECT_EQ(joined_texts(&chip), c.texts) << c.decoration;
        EXPECT_EQ(chip.child_elements().size(), c.children) << c.decoration;
    }
    EXPECT_EQ(ref_chip("feature", tint, remotes).style().background, ui::Fill(tint.with_alpha(0.16f)));
    EXPECT_EQ(ref_chip("feature", tint, remotes).style().border_widths.left, 2);
    EXPECT_TRUE(ref_chip("origin/main", tint, remotes).style().background.is_none());
}

TEST(CommitRows, SubjectsWidthsAndRowsPastTheGraph) {
    Page p;
    auto c = line(3);
    c[0].parents.push_back("h2");  // a merge
    c[0].refs = {"HEAD -> main", "tag: v1"};
    p.set(lists_of(c));
    auto ctx = p.prepare();
    ctx.now = 0;
    // A graph shorter than the list: the last row still gets a full row.
    ctx.graph_rows = std::make_shared<const std::vector<git::GraphRow>>(p.state.graph->begin(), p.state.graph->begin() + 2);
    auto rows = build_history_rows(p.view, ctx, {0, 3});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(joined_texts(rows[0]), "subject h0|main|v1|now|h0");
    const auto* row = static_cast<const ui::Div*>(rows[0].get());
    const auto* text_col = static_cast<const ui::Div*>(row->child_elements()[0].get());
    const auto* subject = static_cast<const ui::Div*>(text_col->child_elements()[0].get());
    EXPECT_EQ(subject->style().text.color, shell::theme_color(13));  // a merge is muted
    const auto* rails = static_cast<const ui::Div*>(row->child_elements()[1].get());
    EXPECT_EQ(rails->style().size.width, ui::px(static_cast<float>(ctx.lane_count + 1) * kLaneWidth));
    EXPECT_EQ(joined_texts(rows[2]), "subject h2|now|h2");
    ctx.lane_count = 1;
    EXPECT_EQ(static_cast<const ui::Div*>(static_cast<const ui::Div*>(build_history_rows(p.view, ctx, {1, 2})[0].get())->child_elements()[1].get())
                  ->style()
                  .size.width,
              ui::px(42));
}

// A list cut at its cap ends in a row that says so; a whole list ends with its last commit.
TEST(CommitRows, ACutListSaysHowManyItShows) {
    Page p;
    p.set(lists_of(line(3)));
    p.state.history_total = 19'985;
    auto ctx = p.prepare();
    ctx.now = 0;
    auto rows = build_history_rows(p.view, ctx, {2, 5});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(joined_texts(rows[1]), "3 of 19,985 commits shown");
    EXPECT_EQ(joined_texts(rows[2]), "");
    shell::set_language(1);
    EXPECT_EQ(joined_texts(build_history_rows(p.view, ctx, {3, 4})[0]), "显示 3 / 19,985 个提交");
    shell::set_language(0);
    p.state.history_total = 3;
    ctx = p.prepare();
    EXPECT_EQ(joined_texts(build_history_rows(p.view, ctx, {3, 4})[0]), "");
}

// Words, then the short age, then no hash; chips keep a little room while something else can give.
TEST(CommitRows, TheMetaLineFitsItsRoom) {
    struct Case {
        float room;
        bool chips;
        MetaFit fit;
    } cases[] = {
        {200, false, {AgeForm::Words, true}},  // 60 + 6 + 50
        {116, false, {AgeForm::Words, true}},
        {115, false, {AgeForm::Short, true}},   // 20 + 6 + 50
        {76, false, {AgeForm::Short, true}},
        {75, false, {AgeForm::Short, false}},
        {20, false, {AgeForm::Short, false}},
        {19, false, {AgeForm::None, false}},
        {0, false, {AgeForm::None, false}},
        {162, true, {AgeForm::Words, true}},   // 116 + 46 for the chips
        {161, true, {AgeForm::Short, true}},
        {121, true, {AgeForm::Short, false}},  // 76 + 46 does not fit; 20 + 46 does
        {66, true, {AgeForm::Short, false}},
        {65, true, {AgeForm::Short, false}},   // no room for chips any more: as without them
        {19, true, {AgeForm::None, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_meta(c.room, 60, 20, 50, c.chips), c.fit) << c.room << " " << c.chips;
}

// Seven refs on one commit (a swarm's branches at main's tip): readable chips, the rest in "+N".
TEST(HistoryChips, ChipsThatWouldBeCrushedFoldIntoACount) {
    const std::vector<float> seven(7, 50.0f);
    struct Case {
        float room;
        std::size_t shown;
    } cases[] = {
        {1000, 7},  // all of them: 7 * 50 + 6 gaps, no count
        {386, 7},
        {385, 6},   // 6 * 50 + 5 gaps + 6 + a 20 px count
        {106, 1},   // 50 + 6 + 50 would leave no room for the count
        {132, 2},
        {76, 1},
        {75, 0},    // not even the first beside the count: "+7" alone
    };
    for (const auto& c : cases) EXPECT_EQ(chips_shown(c.room, seven, 20), c.shown) << c.room;
    EXPECT_EQ(chips_shown(10, std::vector<float>{}, 20), 0u);
    EXPECT_EQ(chips_shown(40, std::vector<float>{50}, 20), 1u);  // a lone chip shows, ellipsized
}

// In a window, rows fit their meta line to the list's width: whole words, a short age, no hash.
TEST(CommitRows, ANarrowListShortensTheAgeAndDropsTheHash) {
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Page p;
    auto c = line(2);
    for (auto& x : c) x.time = 1'000'000 - 6 * 86'400;
    c[0].short_hash = "7c6d868";
    c[1].short_hash = "a7a81ce";
    c[0].refs = {"HEAD -> main"};
    p.set(lists_of(c));
    auto ctx = p.prepare();
    ctx.now = 1'000'000;
    ui::App app;
    struct Blank : ui::View<Blank> {
        ui::AnyElement render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
    };
    ui::Window w(app, ui::WindowOptions{{400, 100}}, app.insert_entity(Blank{}));
    const float rails = static_cast<float>(ctx.lane_count + 1) * ctx.lane_width + 16 + 10;
    const float size = shell::current_appearance().ui_font.size * 0.75f;
    auto width = [&](std::string_view text, ui::Font font) {
        ui::TextRun run;
        run.len = text.size();
        run.font = std::move(font);
        return w.text_system().shape_line(text, size, std::span<const ui::TextRun>(&run, 1))->width;
    };
    const float words = width("6 days ago", shell::ui_font()), short_age = width("6d", shell::ui_font());
    const float hash = width("a7a81ce", shell::buffer_font());
    struct Width {
        float meta;
        const char *first, *second;
    } widths[] = {
        {words + kMetaGap + hash + kChipRoom + kMetaGap, "subject h0|main|6 days ago|7c6d868", "subject h1|6 days ago|a7a81ce"},
        {words + kMetaGap + hash, "subject h0|main|6d|7c6d868", "subject h1|6 days ago|a7a81ce"},
        {words + kMetaGap + hash - 1, "subject h0|main|6d|7c6d868", "subject h1|6d|a7a81ce"},
        {short_age + kMetaGap + hash - 1, "subject h0|main|6d", "subject h1|6d"},
        {short_age - 1, "subject h0|main", "subject h1"},
    };
    for (const auto& x : widths) {
        p.view.list_scroll.state().viewport_width = x.meta + rails;
        auto rows = build_history_rows(p.view, ctx, {0, 2}, &w);
        EXPECT_EQ(joined_texts(rows[0]), x.first) << x.meta;
        EXPECT_EQ(joined_texts(rows[1]), x.second) << x.meta;
    }
    // Without a window (or before the first layout) every row shows it all.
    EXPECT_EQ(joined_texts(build_history_rows(p.view, ctx, {1, 2})[0]), "subject h1|6 days ago|a7a81ce");
}

struct HistoryKeys : ::testing::Test {
    nbtest::TempDir dir;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    ui::App app;
    ui::Entity<GitState> state;
    ui::Entity<HistoryView> history;
    std::unique_ptr<ui::Window> window;
    void SetUp() override {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        GitState s;
        // Paths where no repository is: the details fail, which the views may.
        s.repo = git::RepoPaths{dir.path(), dir / ".git", dir / ".git"};
        auto l = lists_of(line(4));
        s.commits = l.commits;
        s.graph = l.graph;
        s.loaded = true;
        state = app.insert_entity(std::move(s));
        history = new_history_view(app, state);
    }
    void key(const char* k) {
        history.update(app, [&](HistoryView& v, ui::Context<HistoryView>& cx) {
            ui::Window w(app, ui::WindowOptions{{10, 10}}, history);
            history_key_down(v, ui::KeyDownEvent{*ui::Keystroke::parse(k)}, w, cx);
        });
    }
    std::optional<std::size_t> row() { return selected_commit_index(history.read(app), state.read(app)); }
};

TEST_F(HistoryKeys, UpDownAndEscape) {
    EXPECT_EQ(row(), 0u);  // implied
    key("up");
    EXPECT_EQ(row(), 0u);
    EXPECT_TRUE(history.read(app).selection_shown);
    key("down");
    EXPECT_EQ(row(), 1u);
    EXPECT_EQ(history.read(app).list_scroll.state().pending->strategy, ui::ScrollStrategy::Nearest);
    for (int i = 0; i < 5; ++i) key("down");
    EXPECT_EQ(row(), 3u);  // the last row stays
    key("escape");
    EXPECT_FALSE(history.read(app).selection_shown);
    EXPECT_EQ(row(), 3u);  // the selection stays
    key("escape");         // passed on: nothing to clear
    EXPECT_FALSE(history.read(app).selection_shown);
}

TEST_F(HistoryKeys, RowsInAWindowAndAClick) {
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{900, 400}}, history);
    window->draw();
    app.foreground().run_until_idle();
    window->draw();
    EXPECT_FALSE(history.read(app).selection_shown);
    window->click({100, 44 * 2 + 22});
    app.foreground().run_until_idle();
    EXPECT_EQ(row(), 2u);
    EXPECT_TRUE(history.read(app).selection_shown);
    EXPECT_TRUE(history.read(app).focus_handle.is_focused(*window));
    EXPECT_FALSE(history.read(app).list_scroll.state().pending);
}

// A wheel notch comes from the host as the desktop's lines per notch (3 by default); each line is
// a row of the list. Touchpad pixels move by as many pixels.
TEST_F(HistoryKeys, AWheelNotchMovesThreeRows) {
    state.update(app, [](GitState& s, auto&) {
        auto l = lists_of(line(200));
        s.commits = l.commits;
        s.graph = l.graph;
    });
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{900, 400}}, history);
    window->draw();
    window->scroll_wheel({100, 200}, ui::ScrollDelta::lines({0, -3}));
    window->draw();
    EXPECT_EQ(history.read(app).list_scroll.offset(), -3 * kRowHeight);
    window->scroll_wheel({100, 200}, ui::ScrollDelta::pixels({0, -7}));
    window->draw();
    EXPECT_EQ(history.read(app).list_scroll.offset(), -3 * kRowHeight - 7);
}

TEST_F(HistoryKeys, AParentClickCentresAndSelects) {
    git::CommitDetail d;
    d.hash = "h0";
    d.parents = {"h1", "outside"};
    d.body = "Merge\n\nTwo paragraphs.\n\nHere.";
    d.files = {{"docs/new/a.txt", "docs/old/a.txt", 3, 1}, {"top.bin", std::nullopt, 0, 0}};
    history.update(app, [&](HistoryView& v, auto&) { v.detail = std::make_shared<const git::CommitDetail>(d); });
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1000, 600}}, history);
    window->draw();
    EXPECT_EQ(history.read(app).detail_scroll.item_count(), 7u + 2u);  // seven blocks (no refs), then the file rows
    history.update(app, [&](HistoryView& v, ui::Context<HistoryView>& cx) { click_parent(v, 1, *window, cx); });
    EXPECT_TRUE(history.read(app).focus_handle.is_focused(*window));
    EXPECT_EQ(history.read(app).list_scroll.state().pending->strategy, ui::ScrollStrategy::Center);
    EXPECT_EQ(row(), 1u);
    EXPECT_TRUE(history.read(app).selection_shown);
}

}  // namespace
}  // namespace git_ui
