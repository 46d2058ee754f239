// The page in Debian's chromium, driven by playwright-core, with the
// programs of the same build as the oracle: what the page shows and saves
// must be what pixquill and quillpix write, byte for byte.
//
// Run by ctest (web/CMakeLists.txt), which names in the environment:
// PIXQUILL_WEB_PAGE (build/web/page), PIXQUILL_WEB_OUT (where the
// screenshots go), PIXQUILL_CHROMIUM, PIXQUILL_EXE, QUILLPIX_EXE,
// PIXQUILL_SAMPLES; NODE_PATH finds playwright-core.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the test through ctest`);
  return value;
};
const pageDir = env("PIXQUILL_WEB_PAGE");
const outDir = env("PIXQUILL_WEB_OUT");
const samples = env("PIXQUILL_SAMPLES");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "pixquill-web-"));

const LIMIT = 1000;
// The page and everything it loads, in bytes.
const WEIGHT_BUDGET = 100 * 1000;

// ---- The programs -------------------------------------------------------

// Runs pixquill or quillpix on `source` (a file in `work`) into `destination`
// in `work`, where its cv.html lands too; answers the destination's bytes,
// or the quoted words of its message when it failed.
function program(exe, source, destination) {
  const run = childProcess.spawnSync(process.env[exe], [source, destination], { cwd: work });
  if (run.status === 0) return { bytes: fs.readFileSync(path.join(work, destination)) };
  // *** pixQuill ERROR "WORDS"
  const line = run.stderr.toString().split("\n")[0];
  const words = line.match(/^\*\*\* pixQuill ERROR "(.*)"$/);
  assert.ok(words, `${exe} ${source}: status ${run.status}, "${line}"`);
  return { message: words[1] };
}

const pixquill = (file) => program("PIXQUILL_EXE", file, "pixquill-out.txt");
const quillpix = (file) => program("QUILLPIX_EXE", file, "quillpix-out.wbmp");

function put(name, bytes) {
  fs.writeFileSync(path.join(work, name), bytes);
  return path.join(work, name);
}

// ---- Pictures -----------------------------------------------------------

function mbint(value) {
  const groups = [value & 0x7f];
  for (value >>>= 7; value > 0; value >>>= 7) groups.unshift(0x80 | (value & 0x7f));
  return groups;
}

// A WBMP of width x height whose every byte, padding bits included, comes
// from a generator seeded with `seed`.
function randomWbmp(width, height, seed) {
  const header = [0, 0, ...mbint(width), ...mbint(height)];
  const pixels = new Uint8Array(Math.ceil(width / 8) * height);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < pixels.length; ++i) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    pixels[i] = state & 0xff;
  }
  return Buffer.concat([Buffer.from(header), pixels]);
}

const rows = (width, height, char = ".") => (char.repeat(width) + "\n").repeat(height);

// ---- Server and browser -------------------------------------------------

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};
// The paths the server answered.
const served = new Set();
let server;
let origin;
let browser;
// Whatever a page says on its console as an error, throws, or asks of
// another place than the page's own files.
const complaints = [];

function serve(request, response) {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
  const file = path.join(pageDir, name === "/" ? "index.html" : name);
  if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file)) {
    complaints.push(`served no ${name}`);
    response.writeHead(404).end();
    return;
  }
  const body = fs.readFileSync(file);
  served.add(name);
  const type = types[path.extname(file)] || "application/octet-stream";
  response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(body);
}

// A page of the browser at `url` (the served page when none), watched for
// complaints, once the module has started.
async function openPage({ url = origin + "/", width = 1280, height = 860 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  // Every wait is for an event, however long a loaded machine takes to
  // bring it: a hang is ctest's to end (web/CMakeLists.txt), no wait of
  // playwright's own has a time limit.
  context.setDefaultTimeout(0);
  const page = await context.newPage();
  page.on("console", (line) => {
    if (line.type() === "error") complaints.push(`console: ${line.text().slice(0, 300)}`);
  });
  page.on("pageerror", (error) => complaints.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    const asked = request.url();
    const own = asked.startsWith(origin + "/") || asked.startsWith(pathToFileURL(pageDir).href);
    if (!own && !asked.startsWith("blob:") && !asked.startsWith("data:")) {
      complaints.push(`request to ${asked}`);
    }
  });
  await page.goto(url);
  await page.waitForSelector("body:not(.loading)");
  return page;
}

before(async () => {
  server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  // playwright gives each launch a fresh profile directory of its own.
  browser = await chromium.launch({
    executablePath: env("PIXQUILL_CHROMIUM"),
    timeout: 0,
    args: [
      "--no-sandbox", // as root
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--disable-gpu",
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- What the page shows and saves ------------------------------------

const opened = (page) =>
  page.evaluate(() => performance.getEntriesByName("pixquill-open-drawn").length);

// Opens `file` through the file input and waits until the page has drawn
// it, or has said why not; answers the open's time in milliseconds.
async function choose(page, file) {
  const before = await opened(page);
  await page.evaluate(() => (document.getElementById("message").textContent = "…"));
  await page.setInputFiles("#file", file);
  // Drawn, or refused with a message.
  await page.waitForFunction(
    (count) =>
      performance.getEntriesByName("pixquill-open-drawn").length > count ||
      !["…", ""].includes(document.getElementById("message").textContent),
    before,
  );
  return page.evaluate(() => performance.getEntriesByName("pixquill-open-drawn").pop()?.duration);
}

// Clicks the save link `id` and answers the download it starts. A download
// that is slow to come is waited for, and said in the log once a minute.
async function save(page, id) {
  const started = Date.now();
  const slow = setInterval(
    () => console.log(`still waiting for the download of #${id}: ${Date.now() - started} ms`),
    60 * 1000,
  );
  try {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#${id}`)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  } finally {
    clearInterval(slow);
  }
}

// Asks for a new blank picture of `width` x `height` (strings or numbers).
async function blank(page, width, height) {
  await page.fill("#width", String(width));
  await page.fill("#height", String(height));
  await page.click("#new");
}

const text = (page) => page.inputValue("#picture");
const message = (page) => page.textContent("#message");
const size = (page) => page.textContent("#size");

// The canvas as a text picture: "." where white, "#" where black.
const canvasPicture = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let out = "";
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) out += data[(y * canvas.width + x) * 4] ? "." : "#";
      out += "\n";
    }
    return out;
  });

// Checks that the page shows `expected` and saves it as the programs do:
// the text as it is and the WBMP quillpix makes of it, both named `name`.
async function assertShows(page, expected, name) {
  assert.equal(await text(page), expected);
  const lines = expected.split("\n").length - 1;
  assert.equal(await size(page), `${expected.indexOf("\n")} × ${lines}`);
  assert.equal(await canvasPicture(page), expected);
  const wbmp = await save(page, "download-wbmp");
  const pictureFile = await save(page, "download-text");
  assert.equal(wbmp.name, `${name}.wbmp`);
  assert.equal(pictureFile.name, `${name}.txt`);
  assert.equal(pictureFile.bytes.toString("latin1"), expected);
  put(`${name}.txt`, expected);
  assert.deepEqual(wbmp.bytes, quillpix(`${name}.txt`).bytes);
}

test("a WBMP opens as pixquill draws it and saves as quillpix writes it", async () => {
  const page = await openPage();
  const times = []; // of the 1000 x 1000 opens
  // [width, height, why]
  const table = [
    [1, 1, "the smallest"],
    [7, 3, "narrower than a byte: padding bits never show"],
    [8, 2, "one whole byte a row"],
    [9, 5, "a row of one byte and one bit"],
    [127, 128, "the widest one-byte side and the first two-byte one"],
    [1000, 1, "the widest row"],
    [1, 1000, "the highest column"],
    [333, 777, "odd sides"],
    [1000, 1000, "the largest the programs take"],
  ];
  for (const [width, height, why] of table) {
    const name = `random-${width}x${height}`;
    put(`${name}.wbmp`, randomWbmp(width, height, width * 7919 + height));
    const expected = pixquill(`${name}.wbmp`).bytes.toString("latin1");
    const time = await choose(page, path.join(work, `${name}.wbmp`));
    assert.equal(await message(page), "", why);
    assert.equal(typeof time, "number", why);
    await assertShows(page, expected, name);
    if (width === LIMIT && height === LIMIT) {
      times.push(time);
      for (let again = 0; again < 2; ++again) {
        times.push(await choose(page, path.join(work, `${name}.wbmp`)));
      }
    }
  }
  // The bundled sample: the page opens on its text, and its file too.
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  await choose(page, path.join(samples, "quill.wbmp"));
  await assertShows(page, sample, "quill");
  await page.context().close();
  console.log(
    `1000 x 1000 WBMP, from choosing the file to the frame that shows it: ` +
      `${times.map((t) => t.toFixed(1)).join(" ms, then ")} ms`,
  );
});

test("the page opens on the bundled sample, and a dropped file opens too", async () => {
  const page = await openPage();
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  await assertShows(page, sample, "quill");
  const wbmp = randomWbmp(19, 4, 42);
  put("dropped.wbmp", wbmp);
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], "dropped.wbmp"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true }));
  }, Array.from(wbmp));
  await page.waitForFunction(() => document.getElementById("size").textContent === "19 × 4");
  await assertShows(page, pixquill("dropped.wbmp").bytes.toString("latin1"), "dropped");
  await page.context().close();
});

test("typing redraws at once; a new picture has the chosen size", async () => {
  const page = await openPage();
  await blank(page, 12, 3);
  await assertShows(page, rows(12, 3), "picture");
  // An edit of two characters in the middle row.
  const edited = "............\n.....##.....\n............\n";
  await page.click("#picture");
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("ArrowDown");
  for (let i = 0; i < 5; ++i) await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.type("##");
  await assertShows(page, edited, "picture");
  // A text without its last line end is read as quillpix reads it; the
  // saved text is pixquill's.
  await page.fill("#picture", "#.#\n.#.");
  assert.equal(await message(page), "");
  assert.equal(await canvasPicture(page), "#.#\n.#.\n");
  const saved = await save(page, "download-text");
  assert.equal(saved.bytes.toString(), "#.#\n.#.\n");
  put("picture.txt", "#.#\n.#.");
  assert.deepEqual((await save(page, "download-wbmp")).bytes, quillpix("picture.txt").bytes);
  // An edit of the largest picture, timed from its input event until the
  // page has handled it: the canvas then shows the pixel.
  await blank(page, LIMIT, LIMIT);
  const edits = await page.evaluate(() => {
    const area = document.getElementById("picture");
    const context = document.getElementById("canvas").getContext("2d");
    const times = [];
    for (const char of "#.#") {
      area.value = char + area.value.slice(1);
      const start = performance.now();
      area.dispatchEvent(new Event("input"));
      times.push(performance.now() - start);
      if (context.getImageData(0, 0, 1, 1).data[0] !== (char === "." ? 255 : 0)) return [];
    }
    return times;
  });
  assert.equal(edits.length, 3);
  console.log(
    `an edit of a 1000 x 1000 text picture, from its input event to the canvas drawn: ` +
      `${edits.map((t) => t.toFixed(1)).join(" ms, then ")} ms`,
  );
  await page.fill("#picture", "#.#\n.#.");
  // The sizes the programs refuse.
  for (const [width, height] of [
    [0, 5],
    [LIMIT + 1, 5],
    [5, LIMIT + 1],
  ]) {
    await blank(page, width, height);
    assert.equal(await message(page), `a new picture is 1 to ${LIMIT} pixels wide and high`);
    assert.equal(await size(page), "3 × 2");
  }
  await page.context().close();
});

test("a fault in the text shows as quillpix words it; the last good picture stays", async () => {
  const page = await openPage();
  await blank(page, 5, 3);
  const good = rows(5, 3);
  // [text typed, why]
  const table = [
    ["..o..\n.....\n", "a letter"],
    [".....\n\t....\n", "a tab: shown by its code"],
    [".....\n..é..\n", "a character of two UTF-8 bytes"],
    [".....\n......\n", "a longer line"],
    [".....\n...\n", "a shorter line"],
    [".....\n\n.....\n", "an empty line"],
    [".....\n.....\n\n", "a line end too many at the end"],
    ["", "nothing at all"],
    [".".repeat(LIMIT + 1), "one column over the limit"],
    [".\n".repeat(LIMIT + 1), "one line over the limit"],
  ];
  for (const [typed, why] of table) {
    await page.fill("#picture", typed);
    put("picture.txt", typed);
    assert.equal(await message(page), quillpix("picture.txt").message, why);
    assert.equal(await canvasPicture(page), good, why);
    assert.equal((await save(page, "download-text")).bytes.toString(), good, why);
    // The canvas takes no click while it shows an older picture than the text.
    await page.click("#canvas", { position: { x: 1, y: 1 } });
    assert.equal(await text(page), typed, why);
  }
  await page.fill("#picture", "#....\n");
  assert.equal(await message(page), "");
  assert.equal(await canvasPicture(page), "#....\n");
  await page.context().close();
});

test("files: CR LF and a byte-order mark read, faults and sizes over the limit named", async () => {
  const page = await openPage();
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  // CR LF, as a picture saved on Windows: the text shows "\n" line ends.
  await choose(page, put("windows.txt", sample.replaceAll("\n", "\r\n")));
  assert.equal(await message(page), "");
  await assertShows(page, sample, "windows");
  await choose(page, put("marked.txt", "\ufeff" + sample));
  assert.equal(await message(page), "");
  await assertShows(page, sample, "marked");
  // Each refused file leaves the picture; a text picture's own text stays
  // in the text area to be mended. [file, bytes, the words after the
  // programs' message, why]
  const over = (width, height) =>
    `${width} x ${height} pixels, more than the limit of ${LIMIT} x ${LIMIT}`;
  const outside = `a width or height outside 1 to ${LIMIT}`;
  const table = [
    ["wide.txt", ".".repeat(LIMIT + 1) + "\n", "", "a line over the limit"],
    ["high.txt", "#\n".repeat(LIMIT + 1), "", "more lines than the limit"],
    ["lone-cr.txt", "..\r..\n", "", "a CR without LF"],
    ["wide.wbmp", randomWbmp(LIMIT + 1, 1, 5), `: ${over(LIMIT + 1, 1)}`, "wider than the limit"],
    ["high.wbmp", randomWbmp(2, 70000, 5), `: ${over(2, 70000)}`, "far higher than the limit"],
    ["cut.wbmp", randomWbmp(16, 16, 5).subarray(0, 20), ": its pixel data is cut short", "cut"],
    ["type1.wbmp", Buffer.from([1, 0, 1, 1, 0]), ": not a WBMP type 0 image", "another type"],
    ["empty.wbmp", Buffer.alloc(0), ": not a WBMP type 0 image", "no byte at all"],
    ["flat.wbmp", Buffer.from([0, 0, 0, 5]), `: ${outside}`, "no width"],
    ["past31.wbmp", Buffer.from([0, 0, 0x88, 0x80, 0x80, 0x80, 0x05, 1]), `: ${outside}`, "2^31 + 5"],
  ];
  for (const [file, bytes, words, why] of table) {
    await choose(page, put("windows.txt", sample));
    put(file, bytes);
    const oracle = file.endsWith(".txt") ? quillpix(file) : pixquill(file);
    await choose(page, path.join(work, file));
    assert.equal(await message(page), oracle.message + words, why);
    assert.equal(await canvasPicture(page), sample, why);
    // A text area holds "\n" for CR LF and for a lone CR alike.
    const kept = file.endsWith(".txt") ? bytes.replace(/\r\n?/g, "\n") : sample;
    assert.equal(await text(page), kept, why);
  }
  await page.context().close();
});

test("a click or a key toggles a pixel, in the picture and in its text", async () => {
  const page = await openPage();
  await blank(page, 8, 4);
  const box = await page.locator("#canvas").boundingBox();
  const cell = box.width / 8;
  // Pixel 3 of row 1, at the middle of its square.
  await page.mouse.click(box.x + 3.5 * cell, box.y + 1.5 * cell);
  const once = "........\n...#....\n........\n........\n";
  await assertShows(page, once, "picture");
  await page.mouse.click(box.x + 3.5 * cell, box.y + 1.5 * cell);
  await assertShows(page, rows(8, 4), "picture");
  // With the keyboard: the cursor starts where the last click was.
  await page.focus("#canvas");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  assert.equal(await page.textContent("#where"), "line 3 column 5: black");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await assertShows(page, "........\n........\n....#..#\n........\n", "picture");
  // A click leaves the text area scrolled where it was.
  await blank(page, 300, 300);
  const scrolled = () =>
    page.$eval("#picture", (area) => [area.scrollTop, area.scrollLeft, area.value.slice(0, 2)]);
  await page.$eval("#picture", (area) => {
    area.scrollTop = 400;
    area.scrollLeft = 200;
  });
  const large = await page.locator("#canvas").boundingBox();
  await page.mouse.click(large.x + (0.5 * large.width) / 300, large.y + (0.5 * large.height) / 300);
  assert.deepEqual(await scrolled(), [400, 200, "#."]);
  await page.context().close();
});

test("from file:// the page opens a WBMP as pixquill draws it", async () => {
  const page = await openPage({ url: pathToFileURL(path.join(pageDir, "index.html")).href });
  put("local.wbmp", randomWbmp(40, 30, 77));
  await choose(page, path.join(work, "local.wbmp"));
  assert.equal(await message(page), "");
  assert.equal(await text(page), pixquill("local.wbmp").bytes.toString("latin1"));
  assert.equal(await canvasPicture(page), await text(page));
  await page.context().close();
});

test("every control is labelled and reached with Tab; the page fits 390 px", async () => {
  const page = await openPage({ width: 390, height: 844 });
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll("input, textarea, button, a, canvas")]
      .filter((e) => !(e.labels?.length || e.getAttribute("aria-label") || e.textContent.trim()))
      .map((e) => e.id),
  );
  assert.deepEqual(unlabelled, []);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  await page.screenshot({ path: path.join(outDir, "page-phone.png"), fullPage: true });
  const reached = [];
  for (let i = 0; i < 8; ++i) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(reached, [
    "file",
    "width",
    "height",
    "new",
    "download-wbmp",
    "download-text",
    "canvas",
    "picture",
  ]);
  await page.context().close();
  const desktop = await openPage();
  await desktop.screenshot({ path: path.join(outDir, "page-desktop.png") });
  await desktop.context().close();
});

test("the page weighs under 100 KB, asked for nothing elsewhere, and logged no error", () => {
  // Every file of the page's folder counts, the icon too, which a browser
  // with a window asks for.
  const sizes = fs
    .readdirSync(pageDir)
    .map((name) => [name, fs.statSync(path.join(pageDir, name)).size]);
  const weight = sizes.reduce((sum, [, bytes]) => sum + bytes, 0);
  const list = sizes.map(([name, bytes]) => `${name} ${bytes}`).join(", ");
  console.log(`the page and all it loads: ${weight} bytes (${list})`);
  assert.ok(weight < WEIGHT_BUDGET, `${weight} bytes`);
  for (const name of ["/", "/page.js", "/pixquill.js", "/style.css"]) {
    assert.ok(served.has(name), name);
  }
  assert.deepEqual(complaints, []);
});
