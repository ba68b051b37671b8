#!/usr/bin/env python3
"""Turns the measurements of bench/run.sh into the markdown tables of bench/README.md.

usage: report.py ANCHORS_README ANCHORS_TSV RESULTS_TSV REFERENCE_TSV GRID_TXT BATCH_TSV JPEG_TSV
                 FOLDER_TSV
       report.py jpeg JPEG_TSV
       report.py folder FOLDER_TSV
"""
import re
import statistics
import sys
from collections import defaultdict

PICTURES = {
    "photo-12mp.jpg": "12 MP JPEG",
    "photo-12mp.png": "12 MP PNG",
    "photo-12mp-rgba.png": "12 MP RGBA PNG",
    "photo-96mp.png": "96 MP PNG",
    "photo-96mp.jpg": "96 MP JPEG",
}
JPEG_PICTURES = {
    "photo-12mp.jpg": "12 MP JPEG",
    "photo-24mp.jpg": "24 MP JPEG",
}
FOLDER_SETS = {  # the folders of the window's split, by name: the pictures' size, their number
    "12mp-4": ("12 MP", 4),
    "12mp-40": ("12 MP", 40),
    "1mp-4": ("1 MP", 4),
    "1mp-40": ("1 MP", 40),
    "1mp-400": ("1 MP", 400),
}
TOOLS = ["morvane", "vips-defaults", "vips-fastest", "imagemagick"]
ANCHOR_ROWS = {  # the anchors' README rows, by the start of their first cell
    "vips-defaults": "libvips defaults",
    "vips-fastest": "libvips fastest",
    "imagemagick": "ImageMagick",
}


def fields(text):
    return {key: float(value) for key, value in re.findall(r"(\w+)=([0-9.]+)", text)}


def load_runs(path):
    runs = defaultdict(list)
    with open(path, encoding="utf-8") as tsv:
        for line in tsv:
            tool, picture, grid, wall, rss_kb, cpu, size, *extra = line.rstrip("\n").split("\t")
            run = {"wall": float(wall), "peak_mb": float(rss_kb) / 1024, "cpu": float(cpu),
                   "bytes": int(size)}
            run.update(fields(extra[0] if extra else ""))
            runs[(tool, picture, grid)].append(run)
    return runs


def median(runs, key):
    values = [run[key] for run in runs if key in run]
    return statistics.median(values) if values else None


def mark(value, limit):
    return "✓" if value is not None and value <= limit else "✗"


def ratio_cell(value, limit):
    return "–" if value is None else f"{value:.2f} {mark(value, limit)}"


def floor_cell(value, limit):
    return "–" if value is None else f"{value:.1f} {'✓' if value >= limit else '✗'}"


def peak_cell(peak, limit):
    return "–" if peak is None else f"{peak:.0f} {mark(peak, limit or 0)}"


def anchor_figures(readme):
    """README figures: tool -> (12 MP JPEG wall s, 96 MP PNG wall s, 96 MP peak MB)."""
    figures = {}
    with open(readme, encoding="utf-8") as text:
        for line in text:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            for tool, name in ANCHOR_ROWS.items():
                if len(cells) == 4 and cells[0].startswith(name):
                    figures[tool] = tuple(float(cell.split()[0]) for cell in cells[1:])
    return figures


def anchor_check(readme, runs):
    print("### Anchors against their README (10 × 10, medians)\n")
    print("| Anchor | 12 MP JPEG wall: README / here | 96 MP PNG wall: README / here "
          "| 96 MP peak: README / here | within 20 % |")
    print("|---|---|---|---|---|")
    all_within = True
    for tool, (jpeg_wall, big_wall, big_peak) in anchor_figures(readme).items():
        small = runs.get((tool, "photo-12mp.jpg", "10x10"), [])
        big = runs.get((tool, "photo-96mp.png", "10x10"), [])
        here = [median(small, "wall"), median(big, "wall"), median(big, "peak_mb")]
        pairs = [(jpeg_wall, here[0]), (big_wall, here[1]), (big_peak, here[2])]
        within = all(h is not None and abs(h - r) <= 0.2 * r for r, h in pairs)
        all_within &= within
        cells = [f"{r:g} / {'–' if h is None else f'{h:.3g}' if h < 100 else f'{h:.0f}'}"
                 for r, h in pairs]
        print(f"| {ANCHOR_ROWS[tool]} | {' | '.join(cells)} | {'yes' if within else 'NO'} |")
    print()
    print("The anchors reproduce their README: the figures below can be trusted." if all_within
          else "**The anchors do not all reproduce their README within 20 %: this machine "
          "differs; the ratios below still compare tools in the same run.**")
    print()


def load_reference(path):
    reference = {}
    with open(path, encoding="utf-8") as tsv:
        for line in tsv:
            picture, grid, text = line.rstrip("\n").split("\t")
            reference[(picture, grid)] = fields(text)
    return reference


def seconds(value):
    return "–" if value is None else f"{value:.2f}"


def whole(value):
    return "–" if value is None else f"{value:.0f}"


def megabytes(value):
    return "–" if value is None else f"{value / 1e6:.1f}"


def tables(runs, reference):
    rows = [(picture, grid) for picture in PICTURES for grid in ("3x3", "10x10")]
    count = max((len(r) for (tool, *_), r in runs.items() if tool == "morvane"), default=0)
    print(f"### Whole process, seconds (medians of {count} runs, interleaved)\n")
    print("| Picture, grid | Morvane | its decode | its split (processor) | libvips defaults "
          "| libvips fastest | ImageMagick | ÷ libvips defaults ≤ 0.40 | ÷ ImageMagick ≤ 0.10 "
          "| ÷ libvips fastest ≤ 0.90 |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for picture, grid in rows:
        walls = {tool: median(runs.get((tool, picture, grid), []), "wall") for tool in TOOLS}
        own = runs.get(("morvane", picture, grid), [])
        decode, split = median(own, "decode_ms"), median(own, "split_ms")
        split_cpu = median(own, "split_cpu_ms")

        def ratio(tool):
            ours, theirs = walls["morvane"], walls[tool]
            return None if ours is None or not theirs else ours / theirs

        print(f"| {PICTURES[picture]}, {grid.replace('x', ' × ')} | {seconds(walls['morvane'])} "
              f"| {seconds(decode and decode / 1000)} | {seconds(split and split / 1000)} "
              f"({seconds(split_cpu and split_cpu / 1000)}) "
              f"| {seconds(walls['vips-defaults'])} | {seconds(walls['vips-fastest'])} "
              f"| {seconds(walls['imagemagick'])} | {ratio_cell(ratio('vips-defaults'), 0.40)} "
              f"| {ratio_cell(ratio('imagemagick'), 0.10)} "
              f"| {ratio_cell(ratio('vips-fastest'), 0.90)} |")
    print()
    print("### Processor time, user + system seconds (medians): what a busy machine hides\n")
    print("| Picture, grid | Morvane | libvips defaults | libvips fastest | ImageMagick |")
    print("|---|---|---|---|---|")
    for picture, grid in rows:
        cpus = [median(runs.get((tool, picture, grid), []), "cpu") for tool in TOOLS]
        print(f"| {PICTURES[picture]}, {grid.replace('x', ' × ')} | "
              + " | ".join(seconds(cpu) for cpu in cpus) + " |")
    print()
    print("### Tile bytes (MB) and peak memory (MB)\n")
    print("| Picture, grid | Morvane | zlib 6, adaptive filters | ratio ≤ 1.10 | libvips defaults "
          "| libvips fastest | ImageMagick | Morvane peak | limit 2.3 × bitmap + 64 "
          "| libvips defaults peak | ImageMagick peak |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for picture, grid in rows:
        cell = {tool: runs.get((tool, picture, grid), []) for tool in TOOLS}
        sizes = {tool: median(cell[tool], "bytes") for tool in TOOLS}
        zlib6 = reference.get((picture, grid), {}).get("zlib6_bytes")
        size_ratio = sizes["morvane"] / zlib6 if sizes["morvane"] and zlib6 else None
        peak = median(cell["morvane"], "peak_mb")
        bitmap = median(cell["morvane"], "bitmap_mb")
        limit = 2.3 * bitmap + 64 if bitmap else None
        print(f"| {PICTURES[picture]}, {grid.replace('x', ' × ')} | {megabytes(sizes['morvane'])} "
              f"| {megabytes(zlib6)} | {ratio_cell(size_ratio, 1.10)} "
              f"| {megabytes(sizes['vips-defaults'])} | {megabytes(sizes['vips-fastest'])} "
              f"| {megabytes(sizes['imagemagick'])} | {peak_cell(peak, limit)} "
              f"| {whole(limit)} "
              f"| {whole(median(cell['vips-defaults'], 'peak_mb'))} "
              f"| {whole(median(cell['imagemagick'], 'peak_mb'))} |")
    print()


def bands_table(runs):
    print("### Cut in bands (the batch command) beside the whole-picture cut (medians)\n")
    print("| Picture, grid | whole s | bands s | ratio ≤ 1.10 | whole peak MB | bands peak MB "
          "| limit: 2 bands + 64 MB | ÷ whole peak |")
    print("|---|---|---|---|---|---|---|---|")
    for picture in PICTURES:
        for grid in ("3x3", "10x10"):
            full = runs.get(("morvane", picture, grid), [])
            bands = runs.get(("morvane-bands", picture, grid), [])
            if not bands:
                continue
            whole_wall, bands_wall = median(full, "wall"), median(bands, "wall")
            whole_peak, bands_peak = median(full, "peak_mb"), median(bands, "peak_mb")
            limit = median(bands, "bands_mb")
            limit = limit + 64 if limit is not None else None
            ratio = bands_wall / whole_wall if bands_wall and whole_wall else None
            share = bands_peak / whole_peak if bands_peak and whole_peak else None
            print(f"| {PICTURES[picture]}, {grid.replace('x', ' × ')} | {seconds(whole_wall)} "
                  f"| {seconds(bands_wall)} | {ratio_cell(ratio, 1.10)} | {whole(whole_peak)} "
                  f"| {peak_cell(bands_peak, limit)} | {whole(limit)} "
                  f"| {'–' if share is None else f'{share:.2f}'} |")
    print()


def grid_line(path):
    with open(path, encoding="utf-8") as text:
        grid = fields(text.read())
    median_ms = grid.get("grid_median_ms")
    print(f"### Count change on a {grid.get('megapixels', 0):.0f} MP picture\n")
    print(f"Grid redraw plus one paint of the preview box, offscreen: median "
          f"{median_ms:.1f} ms {mark(median_ms, 30)} (target ≤ 30 ms), slowest "
          f"{grid.get('grid_max_ms', 0):.1f} ms, over {grid.get('repeats', 0):.0f} changes.")


BATCH_TOOLS = {
    "morvane": "Morvane, one process",
    "morvane-one": "Morvane, one of the pictures alone",
    "vips-defaults": "libvips defaults, two at a time",
    "vips-fastest": "libvips fastest, two at a time",
    "imagemagick": "ImageMagick, one at a time",
}


def batch_table(path):
    runs = defaultdict(list)
    with open(path, encoding="utf-8") as tsv:
        for line in tsv:
            tool, wall, rss_kb, cpu, tiles = line.rstrip("\n").split("\t")
            runs[tool].append({"wall": float(wall), "peak_mb": float(rss_kb) / 1024,
                               "cpu": float(cpu), "tiles": int(tiles)})
    count = max((len(r) for r in runs.values()), default=0)
    print(f"\n### The batch: 40 pictures of 12 MP, 3 × 3 (medians of {count} runs)\n")
    print("| Command | wall s | processor s | cores busy | peak MB | tiles |")
    print("|---|---|---|---|---|---|")
    for tool, name in BATCH_TOOLS.items():
        cell = runs.get(tool, [])
        wall, cpu = median(cell, "wall"), median(cell, "cpu")
        busy = cpu / (2 * wall) if wall and cpu else None
        print(f"| {name} | {seconds(wall)} | {seconds(cpu)} "
              f"| {'–' if busy is None else f'{busy:.2f}'} | {whole(median(cell, 'peak_mb'))} "
              f"| {whole(median(cell, 'tiles'))} |")
    ours = median(runs.get("morvane", []), "wall")
    ours_cpu = median(runs.get("morvane", []), "cpu")
    one_peak = median(runs.get("morvane-one", []), "peak_mb")
    peak = median(runs.get("morvane", []), "peak_mb")

    def ratio(tool):
        theirs = median(runs.get(tool, []), "wall")
        return None if ours is None or not theirs else ours / theirs

    busy = ours_cpu / (2 * ours) if ours and ours_cpu else None
    limit = 2 * one_peak + 64 if one_peak else None
    print()
    print(f"Morvane ÷ libvips defaults two at a time: {ratio_cell(ratio('vips-defaults'), 0.40)} "
          f"(≤ 0.40); ÷ libvips fastest two at a time: "
          f"{ratio_cell(ratio('vips-fastest'), 0.60)} (≤ 0.60); both cores busy: "
          f"{'–' if busy is None else f'{busy:.2f}'} {mark(-(busy or 0), -0.85)} (≥ 0.85); "
          f"peak {whole(peak)} MB {mark(peak, limit or 0)} (≤ 2 jobs × {whole(one_peak)} + 64 "
          f"= {whole(limit)} MB).")




def jpeg_tables(runs):
    rows = [(picture, grid) for picture in JPEG_PICTURES for grid in ("3x3", "10x10")]
    count = max((len(r) for r in runs.values()), default=0)
    print(f"\n### JPEG tiles of JPEG pictures (medians of {count} runs, interleaved)\n")
    print("| Picture, grid | Morvane JPEG s | Morvane PNG s | libvips JPEG defaults s "
          "| libvips JPEG fastest s | ÷ Morvane PNG ≤ 0.50 | ÷ libvips fastest ≤ 0.50 "
          "| tile bytes ÷ picture ≤ 1.15 | PSNR mean dB ≥ 40 | PSNR worst dB ≥ 37 | peak MB "
          "| limit: 2 bands + 64 MB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for picture, grid in rows:
        cell = {tool: runs.get((tool, picture, grid), []) for tool in
                ("morvane-jpeg", "morvane-bands", "vips-jpeg-defaults", "vips-jpeg-fastest")}
        walls = {tool: median(cell[tool], "wall") for tool in cell}
        ours = walls["morvane-jpeg"]

        def ratio(tool):
            return None if ours is None or not walls[tool] else ours / walls[tool]

        own = cell["morvane-jpeg"]
        size, picture_bytes = median(own, "bytes"), median(own, "picture_bytes")
        size_ratio = size / picture_bytes if size is not None and picture_bytes else None
        limit = median(own, "bands_mb")
        limit = limit + 64 if limit is not None else None
        print(f"| {JPEG_PICTURES[picture]}, {grid.replace('x', ' × ')} | {seconds(ours)} "
              f"| {seconds(walls['morvane-bands'])} | {seconds(walls['vips-jpeg-defaults'])} "
              f"| {seconds(walls['vips-jpeg-fastest'])} "
              f"| {ratio_cell(ratio('morvane-bands'), 0.50)} "
              f"| {ratio_cell(ratio('vips-jpeg-fastest'), 0.50)} | {ratio_cell(size_ratio, 1.15)} "
              f"| {floor_cell(median(own, 'psnr_mean'), 40)} "
              f"| {floor_cell(median(own, 'psnr_min'), 37)} "
              f"| {peak_cell(median(own, 'peak_mb'), limit)} | {whole(limit)} |")
    print()
    # Both libvips settings write the same tiles: only its defaults are shown.
    print("#### The same tiles beside libvips' at the pictures' quality: tile bytes ÷ picture "
          "bytes, PSNR mean / worst dB\n")
    print("| Picture, grid | Morvane | libvips |")
    print("|---|---|---|")
    for picture, grid in rows:
        cells = []
        for tool in ("morvane-jpeg", "vips-jpeg-defaults"):
            cell = runs.get((tool, picture, grid), [])
            size, picture_bytes = median(cell, "bytes"), median(cell, "picture_bytes")
            mean, worst = median(cell, "psnr_mean"), median(cell, "psnr_min")
            cells.append("–" if size is None or not picture_bytes or mean is None
                         else f"{size / picture_bytes:.2f}, {mean:.1f} / {worst:.1f}")
        print(f"| {JPEG_PICTURES[picture]}, {grid.replace('x', ' × ')} | "
              + " | ".join(cells) + " |")


def folder_table(path):
    runs = defaultdict(list)
    with open(path, encoding="utf-8") as tsv:
        for line in tsv:
            folder, tool, wall, rss_kb, cpu, tiles = line.rstrip("\n").split("\t")
            runs[(folder, tool)].append({"wall": float(wall), "peak_mb": float(rss_kb) / 1024,
                                         "cpu": float(cpu), "tiles": int(tiles)})
    count = max((len(r) for r in runs.values()), default=0)
    print(f"\n### The window's split of a folder beside the batch command, 3 × 3 "
          f"(medians of {count} runs, interleaved)\n")
    print("| Pictures | window's job s | batch command s | job ÷ command ≤ 1.10 | run by run "
          "| job s a picture | command s a picture | job processor s | command processor s "
          "| job peak MB | command peak MB | tiles |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    per_picture = {}
    for folder, (size, pictures) in FOLDER_SETS.items():
        job, command = runs.get((folder, "job"), []), runs.get((folder, "command"), [])
        if not job or not command:
            continue
        ours, theirs = median(job, "wall"), median(command, "wall")
        pairs = ", ".join(f"{a['wall'] / b['wall']:.2f}" for a, b in zip(job, command)
                          if b["wall"])
        per_picture[folder] = (ours / pictures, theirs / pictures)
        tiles = {run["tiles"] for run in job + command}
        print(f"| {pictures} of {size} | {seconds(ours)} | {seconds(theirs)} "
              f"| {ratio_cell(ours / theirs if theirs else None, 1.10)} | {pairs} "
              f"| {ours / pictures:.3f} | {theirs / pictures:.3f} "
              f"| {seconds(median(job, 'cpu'))} | {seconds(median(command, 'cpu'))} "
              f"| {whole(median(job, 'peak_mb'))} | {whole(median(command, 'peak_mb'))} "
              f"| {'/'.join(str(t) for t in sorted(tiles))} |")
    print()
    for size in sorted({size for size, _ in FOLDER_SETS.values()}):
        sets = [(pictures, folder) for folder, (each, pictures) in FOLDER_SETS.items()
                if each == size and folder in per_picture]
        if len(sets) < 2:
            continue
        for index, name in ((0, "window's job"), (1, "batch command")):
            steps = " → ".join(f"{per_picture[folder][index]:.3f} s ({pictures})"
                               for pictures, folder in sets)
            print(f"- {size}, {name}, seconds a picture (pictures): {steps}")


def main():
    if sys.argv[1:2] == ["jpeg"]:
        jpeg_tables(load_runs(sys.argv[2]))
        return
    if sys.argv[1:2] == ["folder"]:
        folder_table(sys.argv[2])
        return
    (readme, anchors_tsv, results_tsv, reference_tsv, grid_txt, batch_tsv, jpeg_tsv,
     folder_tsv) = sys.argv[1:9]
    anchor_check(readme, load_runs(anchors_tsv))
    results = load_runs(results_tsv)
    tables(results, load_reference(reference_tsv))
    bands_table(results)
    grid_line(grid_txt)
    batch_table(batch_tsv)
    jpeg_tables(load_runs(jpeg_tsv))
    folder_table(folder_tsv)


if __name__ == "__main__":
    main()
