// The Quillery door in a browser: an 80x25 terminal that looks like the PC's screen, on a
// WebSocket to websockify, which bridges it to the door's raw UTF-8 line. Everything the page
// does is here; quillery.terminal is the xterm.js terminal, for whoever wants to read its screen.
"use strict";

(() => {
  const kFont = "Quillery DejaVu Sans Mono";
  const kFontSize = 16;
  // The door's name question, as it asks it; the page answers it for a returning caller.
  const kNameQuestion = "Your name, to keep your places:";
  const kNameKey = "quillery.name";

  // The CGA's sixteen colours, in the order of the ANSI colour numbers.
  const kCgaTheme = {
    background: "#000000",
    foreground: "#aaaaaa",
    cursor: "#aaaaaa",
    cursorAccent: "#000000",
    black: "#000000",
    red: "#aa0000",
    green: "#00aa00",
    yellow: "#aa5500",
    blue: "#0000aa",
    magenta: "#aa00aa",
    cyan: "#00aaaa",
    white: "#aaaaaa",
    brightBlack: "#555555",
    brightRed: "#ff5555",
    brightGreen: "#55ff55",
    brightYellow: "#ffff55",
    brightBlue: "#5555ff",
    brightMagenta: "#ff55ff",
    brightCyan: "#55ffff",
    brightWhite: "#ffffff",
  };

  const status = document.getElementById("status");
  const encoder = new TextEncoder();
  // ?renderer=dom asks for xterm's DOM renderer; WebGL otherwise, where the browser has it.
  const wantsWebgl = new URLSearchParams(location.search).get("renderer") !== "dom";

  const quillery = {
    terminal: null,
    renderer: "dom",
    socket: null,
    connect,
  };
  globalThis.quillery = quillery;

  function showStatus(text, closed) {
    status.textContent = text;
    status.classList.toggle("closed", closed);
    // Reachable from the keyboard too, while it offers to connect again.
    status.tabIndex = closed ? 0 : -1;
  }

  function socketUrl() {
    const url = new URL("websockify", location.href);
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    url.search = "";
    return url.href;
  }

  function rememberedName() {
    try {
      return localStorage.getItem(kNameKey) || "";
    } catch {
      return "";  // storage turned off: the caller types the name each time
    }
  }

  function rememberName(name) {
    try {
      localStorage.setItem(kNameKey, name);
    } catch {
      // Nothing to keep it in; the door still has the caller's places under the name.
    }
  }

  function screenRow(row) {
    const buffer = quillery.terminal.buffer.active;
    const line = buffer.getLine(buffer.viewportY + row);
    return line ? line.translateToString(true) : "";
  }

  function cursorRow() {
    return screenRow(quillery.terminal.buffer.active.cursorY);
  }

  // The caller's answer on the last row that asks the name: null when no row does.
  function answerOnScreen() {
    let answer = null;
    for (let row = 0; row < quillery.terminal.rows; ++row) {
      const text = screenRow(row);
      if (text.startsWith(kNameQuestion)) answer = text.slice(kNameQuestion.length).trim();
    }
    return answer;
  }

  // Bytes that may end the line the caller's answer is on, or clear it.
  const kLineEnds = new Set([0x0a, 0x0c, 0x0d, 0x1b]);

  // The door's output cut before each byte that may end or clear a line.
  function linePieces(bytes) {
    const pieces = [];
    let start = 0;
    for (let i = 1; i < bytes.length; ++i) {
      if (!kLineEnds.has(bytes[i])) continue;
      pieces.push(bytes.subarray(start, i));
      start = i;
    }
    pieces.push(bytes.subarray(start));
    return pieces;
  }

  // The name question on one connection: answered once from the browser's memory; the name
  // the caller typed, as the door echoed it, kept once the door has taken it: its next screen
  // no longer asks (a refused name is asked again below it).
  //
  // The answer is read off the screen, so the screen must be read while it is still there. The
  // echo of its last letter and the screen after it come in one message when the caller pasted
  // the name or typed ahead of a busy door; so while the question may be on screen (it was
  // when the last output was drawn, or output is still waiting to be drawn) each message is
  // drawn in pieces that end before a line ends, and the screen is read after each piece.
  function nameWatcher(terminal, send) {
    let answered = false;
    let answer = "";
    let asking = true;  // until the first output is drawn, the door may be asking
    let undrawn = 0;

    function afterOutput() {
      const shown = answerOnScreen();
      asking = shown !== null;
      if (!asking) {
        if (answer) rememberName(answer);
        answer = "";
        return;
      }
      answer = shown;
      const row = cursorRow();
      const name = rememberedName();
      if (row.trim() === kNameQuestion && name && !answered) {
        answered = true;
        send(name + "\r");
      }
    }

    return {
      show(bytes) {
        const pieces = asking || undrawn > 0 ? linePieces(bytes) : [bytes];
        for (const piece of pieces) {
          ++undrawn;
          terminal.write(piece, () => {
            --undrawn;
            afterOutput();
          });
        }
      },
    };
  }

  function makeTerminal() {
    const terminal = new Terminal({
      cols: 80,
      rows: 25,
      scrollback: 0,
      theme: kCgaTheme,
      fontFamily: `"${kFont}", monospace`,
      fontSize: kFontSize,
      fontWeight: "normal",
      // The PC has no heavier face: bold is the bright colour.
      fontWeightBold: "normal",
      drawBoldTextInBrightColors: true,
      customGlyphs: true,
      cursorBlink: true,
    });
    terminal.open(document.getElementById("terminal"));
    if (wantsWebgl) {
      try {
        const webgl = new WebglAddon.WebglAddon();
        webgl.onContextLoss(() => {
          webgl.dispose();
          quillery.renderer = "dom";
        });
        terminal.loadAddon(webgl);
        quillery.renderer = "webgl";
      } catch (error) {
        console.warn("WebGL renderer not available, drawing with the DOM:", error);
      }
    }
    terminal.onData((data) => keysTo && keysTo.keys(data));
    terminal.onBinary((data) => keysTo && keysTo.binary(data));
    terminal.focus();
    return terminal;
  }

  // The connection the terminal's keys go to, replaced on each reconnect.
  let keysTo = null;

  // One connection. The socket opens first: the font's load and the WebGL renderer's start-up
  // take some tenths of a second, and what the door sends meanwhile waits in order.
  function connect() {
    showStatus("Connecting...", false);
    const socket = new WebSocket(socketUrl(), ["binary"]);
    socket.binaryType = "arraybuffer";
    quillery.socket = socket;
    const waiting = [];
    let watcher = null;

    // websockify takes binary frames only: keys go as the bytes of their UTF-8 form.
    const sendBytes = (bytes) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(bytes);
    };
    const send = (keys) => sendBytes(encoder.encode(keys));

    socket.onopen = () => showStatus("Connected", false);
    socket.onmessage = (event) => {
      const bytes = new Uint8Array(event.data);
      if (watcher) watcher.show(bytes);
      else waiting.push(bytes);
    };
    socket.onclose = () => {
      if (quillery.socket !== socket) return;
      showStatus("Connection closed. Click here to connect again.", true);
    };

    terminalReady().then(() => {
      if (quillery.socket !== socket) return;
      quillery.terminal.reset();
      keysTo = {
        keys: send,
        binary(data) {
          sendBytes(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff));
        },
      };
      watcher = nameWatcher(quillery.terminal, send);
      for (const bytes of waiting.splice(0)) watcher.show(bytes);
    });
  }

  // The WebGL renderer draws its glyph atlas once: the font must be there before it opens.
  let terminalMade = null;
  function terminalReady() {
    if (!terminalMade) {
      terminalMade = document.fonts
        .load(`${kFontSize}px "${kFont}"`)
        .catch(() => [])
        .then(() => {
          quillery.terminal = makeTerminal();
        });
    }
    return terminalMade;
  }

  status.addEventListener("click", () => {
    if (status.classList.contains("closed")) connect();
  });
  status.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && status.classList.contains("closed")) connect();
  });
  connect();
})();
