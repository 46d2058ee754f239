// The page's script. It moves bytes between the page and the module
// (pixquill.js: the library in WebAssembly, calls named page_* in
// web/wasm/page.cpp) and draws; every reading, writing and checking of a
// picture is the module's. A classic script: a page opened from file://
// runs no module script.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const fileInput = $("file");
  const canvas = $("canvas");
  const cursorBox = $("cursor");
  const textArea = $("picture");
  const message = $("message");
  const sizeOut = $("size");
  const where = $("where");
  const saves = [
    { link: $("download-wbmp"), call: "_page_wbmp", type: "image/vnd.wap.wbmp", suffix: ".wbmp" },
    { link: $("download-text"), call: "_page_text", type: "text/plain", suffix: ".txt" },
  ];

  let m = null; // the module, once started
  let page = 0; // its page record
  // The name the saves take, and a fault message names: the opened file's
  // without its suffix.
  let name = saves[0].link.download.replace(/\.wbmp$/, "");
  let width = 0;
  let height = 0;
  const cursor = { x: 0, y: 0, shown: false };

  function say(text) {
    message.textContent = text;
  }

  // The bytes the module's last answer points to.
  function answer(pointer) {
    return m.HEAPU8.slice(pointer, pointer + m._page_size(page));
  }

  function moduleMessage() {
    return new TextDecoder().decode(answer(m._page_message(page)));
  }

  // Copies `bytes` into the module's input block; false when there is no
  // memory for them.
  function copyIn(bytes) {
    const pointer = m._page_input(page, bytes.length);
    if (pointer === 0) return false;
    m.HEAPU8.set(bytes, pointer);
    return true;
  }

  function pictureText() {
    return new TextDecoder().decode(answer(m._page_text(page)));
  }

  // Each pixel a square of whole device pixels where the picture fits at
  // that size or larger, else the picture fitted to the room, never smoothed.
  function fit() {
    const room = canvas.parentElement.parentElement.clientWidth - 2;
    const high = Math.max(window.innerHeight * 0.7, 160);
    const ratio = window.devicePixelRatio || 1;
    let scale = Math.min(room / width, high / height);
    if (scale * ratio >= 1) scale = Math.floor(scale * ratio) / ratio;
    canvas.style.width = width * scale + "px";
    canvas.style.height = height * scale + "px";
    placeCursor();
  }

  function draw() {
    width = m._page_width(page);
    height = m._page_height(page);
    const pointer = m._page_rgba(page);
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, pointer, m._page_size(page));
    // Same sizes, same canvas: fitting asks for the page's layout, which
    // costs most of an edit in a large text.
    const resized = canvas.width !== width || canvas.height !== height || !canvas.style.width;
    if (resized) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
    if (resized) {
      sizeOut.value = width + " × " + height;
      cursor.x = Math.min(cursor.x, width - 1);
      cursor.y = Math.min(cursor.y, height - 1);
      fit();
    }
    for (const save of saves) {
      const bytes = answer(m[save.call](page));
      if (save.link.href.startsWith("blob:")) URL.revokeObjectURL(save.link.href);
      save.link.href = URL.createObjectURL(new Blob([bytes], { type: save.type }));
      save.link.download = name + save.suffix;
    }
  }

  // After a fault in the text the canvas shows the last good picture, dimmed,
  // and takes no click: a click would put that picture over the text.
  function setFault(text) {
    say(text);
    document.body.classList.toggle("stale", text !== "");
  }

  // Reads the text area as a text picture; a fault is named as quillpix
  // names it in the file the text is saved to.
  function readText() {
    const bytes = new TextEncoder().encode(textArea.value);
    if (!copyIn(bytes)) return setFault("not enough memory");
    if (m._page_open_picture(page, bytes.length) !== 0) {
      return setFault('bad picture "' + name + '.txt" ' + moduleMessage());
    }
    setFault("");
    draw();
  }

  // A WBMP by its suffix, a text picture by its own; any other file is a
  // WBMP when it starts with a zero byte, as every WBMP type 0 does.
  function isWbmp(file, bytes) {
    if (/\.wbmp$/i.test(file.name)) return true;
    if (/\.txt$/i.test(file.name)) return false;
    return bytes.length > 0 && bytes[0] === 0;
  }

  let opens = 0; // files chosen so far: only the last one chosen opens

  async function openFile(file) {
    // From choosing the file to the frame that shows it (doc/performance.md).
    performance.mark("pixquill-open");
    const ticket = ++opens;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      bytes = null;
    }
    if (ticket !== opens) return;
    if (bytes === null) return say('can\'t read "' + file.name + '"');
    if (!copyIn(bytes)) return say('can\'t read "' + file.name + '": not enough memory');
    const base = file.name.replace(/\.[^.]*$/, "") || "picture";
    if (isWbmp(file, bytes)) {
      if (m._page_open_wbmp(page, bytes.length) !== 0) {
        // The page keeps its picture, its text and its name.
        return say('can\'t read "' + file.name + '": ' + moduleMessage());
      }
    } else if (m._page_open_picture(page, bytes.length) !== 0) {
      // The text stays to be mended; the saves take the file's name.
      name = base;
      textArea.value = new TextDecoder().decode(bytes);
      setFault('bad picture "' + file.name + '" ' + moduleMessage());
      for (const save of saves) save.link.download = name + save.suffix;
      return;
    }
    name = base;
    textArea.value = pictureText();
    setFault("");
    draw();
    requestAnimationFrame(() => performance.measure("pixquill-open-drawn", "pixquill-open"));
  }

  function newPicture() {
    const w = $("width").valueAsNumber;
    const h = $("height").valueAsNumber;
    if (m._page_new(page, w | 0, h | 0) !== 0) return say(moduleMessage());
    name = "picture";
    textArea.value = pictureText();
    setFault("");
    draw();
  }

  function toggle(x, y) {
    if (document.body.classList.contains("stale")) return;
    if (m._page_toggle(page, x, y) !== 0) return;
    textArea.value = pictureText();
    draw();
    tellWhere();
  }

  function placeCursor() {
    cursorBox.hidden = !cursor.shown;
    if (!cursor.shown || width === 0) return;
    const cell = canvas.getBoundingClientRect().width / width;
    cursorBox.style.left = cursor.x * cell + "px";
    cursorBox.style.top = cursor.y * cell + "px";
    cursorBox.style.width = cursorBox.style.height = Math.max(cell, 1) + "px";
  }

  function tellWhere() {
    if (!cursor.shown) return (where.textContent = "");
    const white = m._page_pixel(page, cursor.x, cursor.y) === 1;
    // Where the pixel stands in the text.
    where.textContent =
      "line " + (cursor.y + 1) + " column " + (cursor.x + 1) + ": " + (white ? "white" : "black");
  }

  const moves = {
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
    Home: [-Infinity, 0],
    End: [Infinity, 0],
  };

  function onKey(event) {
    if (!m) return;
    const move = moves[event.key];
    if (move) {
      cursor.x = Math.max(0, Math.min(width - 1, cursor.x + move[0]));
      cursor.y = Math.max(0, Math.min(height - 1, cursor.y + move[1]));
    } else if (event.key === " " || event.key === "Enter") {
      toggle(cursor.x, cursor.y);
    } else {
      return;
    }
    event.preventDefault();
    placeCursor();
    tellWhere();
  }

  function onClick(event) {
    if (!m || width === 0) return;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * height) / box.height);
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    cursor.x = x;
    cursor.y = y;
    toggle(x, y);
  }

  function start(module) {
    m = module;
    page = m._page_create();
    const limit = m._page_max_side();
    for (const id of ["width", "height"]) $(id).max = limit;
    for (const span of document.querySelectorAll(".limit")) {
      span.textContent = limit + " × " + limit;
    }
    say("");
    readText();
    document.body.classList.remove("loading");

    fileInput.addEventListener("change", () => {
      if (fileInput.files.length > 0) openFile(fileInput.files[0]);
      // The same file may be chosen again after an edit.
      fileInput.value = "";
    });
    // Files only: text dragged within the text area moves as usual.
    const carriesFiles = (event) => event.dataTransfer.types.includes("Files");
    document.addEventListener("dragover", (event) => {
      if (carriesFiles(event)) event.preventDefault();
    });
    document.addEventListener("drop", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
    });
    textArea.addEventListener("input", readText);
    $("new").addEventListener("click", newPicture);
    canvas.addEventListener("click", onClick);
    canvas.addEventListener("keydown", onKey);
    canvas.addEventListener("focus", () => {
      cursor.shown = true;
      placeCursor();
      tellWhere();
    });
    canvas.addEventListener("blur", () => {
      cursor.shown = false;
      placeCursor();
      tellWhere();
    });
    window.addEventListener("resize", fit);
  }

  // The module compiles as the script runs (a promise would call fetch,
  // which the page's Content-Security-Policy refuses), so createPixquill
  // answers it whole; a promise would do as well.
  Promise.resolve()
    .then(() => createPixquill())
    .then(start, () => say("This browser could not start the page's WebAssembly."));
})();
