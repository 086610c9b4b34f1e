/*
 * The page-side half of the Tessaro bridge.
 *
 * Load it before the app's own scripts. It defines `window.tessaro`:
 *   tessaro.exec(success, fail, service, action, args)   call a native plug-in action
 *   tessaro.exec.setBridgeMode('direct' | 'batch')        how commands reach the shell
 *   tessaro.fireDocumentEvent(type, data, bNoDetach)     used by the shell (pause, resume, ...)
 *   tessaro.fireWindowEvent(type, data)
 *   tessaro.require('tessaro/exec')                      the module the shell calls back into
 * and fires the document event "deviceready" once the bridge is up. See docs/bridge.md.
 */
(function (window) {
    'use strict';

    if (window.tessaro && window.tessaro.exec) {
        return; // loaded twice: keep the first bridge and its callbacks
    }

    var document = window.document;
    var HANDLER = 'tessaro';
    var STATUS_NO_RESULT = 0;
    var STATUS_OK = 1;
    var MAX_ID_PREFIX = 80; // ids stay well under the shell's limit of 100 characters

    var callbacks = {};
    var callbackCounter = Math.floor(Math.random() * 2000000000);
    var bridgeMode = 'direct';
    var queue = [];

    function log(text) {
        if (window.console && window.console.error) {
            window.console.error('tessaro: ' + text);
        }
    }

    // --- binary values ---------------------------------------------------------------------------

    var BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

    function bytesToBase64(bytes) {
        var out = '';
        var i;
        for (i = 0; i + 2 < bytes.length; i += 3) {
            var n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            out += BASE64.charAt(n >> 18) + BASE64.charAt((n >> 12) & 63) +
                BASE64.charAt((n >> 6) & 63) + BASE64.charAt(n & 63);
        }
        var rest = bytes.length - i;
        if (rest === 1) {
            var a = bytes[i] << 16;
            out += BASE64.charAt(a >> 18) + BASE64.charAt((a >> 12) & 63) + '==';
        } else if (rest === 2) {
            var b = (bytes[i] << 16) | (bytes[i + 1] << 8);
            out += BASE64.charAt(b >> 18) + BASE64.charAt((b >> 12) & 63) + BASE64.charAt((b >> 6) & 63) + '=';
        }
        return out;
    }

    function base64ToArrayBuffer(text) {
        var binary = window.atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++) {
            bytes[i] = binary.charCodeAt(i);
        }
        return bytes.buffer;
    }

    function isBinary(value) {
        return value instanceof ArrayBuffer || (typeof ArrayBuffer.isView === 'function' && ArrayBuffer.isView(value));
    }

    function binaryToBytes(value) {
        if (value instanceof ArrayBuffer) {
            return new Uint8Array(value);
        }
        return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    }

    // Top-level ArrayBuffers (and typed arrays) travel as base64 objects. Arguments without one
    // (nearly every call) go as they are, without a copy.
    function argsToNative(args) {
        var out = args;
        for (var i = 0; i < args.length; i++) {
            if (isBinary(args[i])) {
                if (out === args) {
                    out = args.slice();
                }
                out[i] = { TSRType: 'ArrayBuffer', data: bytesToBase64(binaryToBytes(args[i])) };
            }
        }
        return out;
    }

    var isArray = Array.isArray || function (value) {
        return Object.prototype.toString.call(value) === '[object Array]';
    };

    function isTyped(message, type) {
        return message !== null && typeof message === 'object' && message.TSRType === type;
    }

    // A result message as the callback's arguments: binary forms decoded, multipart spread out.
    function messageToArgs(message) {
        if (isTyped(message, 'MultiPart') && isArray(message.messages)) {
            var parts = [];
            for (var i = 0; i < message.messages.length; i++) {
                parts.push(decodeBinary(message.messages[i]));
            }
            return parts;
        }
        return [decodeBinary(message)];
    }

    function decodeBinary(value) {
        if (isTyped(value, 'ArrayBuffer') && typeof value.data === 'string') {
            try {
                return base64ToArrayBuffer(value.data);
            } catch (e) {
                log('undecodable ArrayBuffer result: ' + e);
            }
        }
        return value;
    }

    // --- commands --------------------------------------------------------------------------------

    // The id prefix of each service, cleaned once rather than on every call.
    var idPrefixes = Object.create(null);

    function callbackIdFor(service) {
        var prefix = idPrefixes[service];
        if (prefix === undefined) {
            prefix = service.replace(/[^A-Za-z0-9._-]/g, '').slice(0, MAX_ID_PREFIX) || 'TSR';
            idPrefixes[service] = prefix;
        }
        callbackCounter += 1;
        return prefix + callbackCounter;
    }

    var handlerFound = null;

    function messageHandler() {
        if (!handlerFound) {
            var webkit = window.webkit;
            handlerFound = (webkit && webkit.messageHandlers && webkit.messageHandlers[HANDLER]) || null;
        }
        return handlerFound;
    }

    function failLater(fail, text) {
        if (typeof fail === 'function') {
            window.setTimeout(function () { fail(text); }, 0);
        }
    }

    function post(command) {
        var handler = messageHandler();
        if (!handler) {
            throw new Error('no native bridge in this page');
        }
        handler.postMessage(command);
    }

    function exec(success, fail, service, action, args) {
        if (typeof service !== 'string' || typeof action !== 'string') {
            log('exec needs a service and an action name');
            failLater(fail, 'exec needs a service and an action name');
            return;
        }
        if (args !== undefined && args !== null && !isArray(args)) {
            log(service + '.' + action + ': args must be an array');
            failLater(fail, 'args must be an array');
            return;
        }
        var callbackId = 'INVALID';
        if (typeof success === 'function' || typeof fail === 'function') {
            callbackId = callbackIdFor(service);
            callbacks[callbackId] = { success: success, fail: fail };
        }
        var nativeArgs = args ? argsToNative(args) : [];
        if (bridgeMode === 'batch') {
            // Queued for later: the caller may change its array meanwhile.
            queue.push([callbackId, service, action, nativeArgs === args ? args.slice() : nativeArgs]);
            return;
        }
        var command = [callbackId, service, action, nativeArgs];
        try {
            post(command);
        } catch (e) {
            delete callbacks[callbackId];
            log('could not send ' + service + '.' + action + ': ' + e);
            failLater(fail, String(e));
        }
    }

    exec.setBridgeMode = function (mode) {
        if (mode !== 'direct' && mode !== 'batch') {
            log('unknown bridge mode: ' + mode);
            return;
        }
        bridgeMode = mode;
        if (mode === 'direct') {
            // Nothing waits for the next evaluation any more: send what was queued.
            var pending = queue;
            queue = [];
            for (var i = 0; i < pending.length; i++) {
                try {
                    post(pending[i]);
                } catch (e) {
                    log('could not send a queued command: ' + e);
                }
            }
        }
    };

    exec.bridgeMode = function () {
        return bridgeMode;
    };

    // --- what the shell calls --------------------------------------------------------------------

    // The fifth argument the shell sends (isLastResult) is always 1 and not needed here.
    function nativeCallback(callbackId, status, message, keepCallback) {
        var entry = callbacks[callbackId];
        if (!entry) {
            return;
        }
        if (!keepCallback) {
            delete callbacks[callbackId];
        }
        var handler = null;
        if (status === STATUS_OK) {
            handler = entry.success;
        } else if (status !== STATUS_NO_RESULT) {
            handler = entry.fail;
        }
        if (typeof handler !== 'function') {
            return;
        }
        try {
            // Plain values (nearly every result) are passed straight; only typed ones need decoding.
            if (message !== null && typeof message === 'object' && message.TSRType !== undefined) {
                handler.apply(null, messageToArgs(message));
            } else {
                handler(message);
            }
        } catch (e) {
            log('callback ' + callbackId + ' failed: ' + e);
        }
    }

    function nativeFetchMessages() {
        if (queue.length === 0) {
            return '';
        }
        var text = JSON.stringify(queue);
        queue = [];
        return text;
    }

    function nativeEvalAndFetch(func) {
        try {
            func();
        } catch (e) {
            log('script from the shell failed: ' + e);
        }
        return nativeFetchMessages();
    }

    // --- events ----------------------------------------------------------------------------------

    function createEvent(type, data) {
        var event = document.createEvent('Events');
        event.initEvent(type, false, false);
        if (data) {
            for (var key in data) {
                if (Object.prototype.hasOwnProperty.call(data, key)) {
                    event[key] = data[key];
                }
            }
        }
        return event;
    }

    // bNoDetach: fire at once (the app is about to stop); otherwise on the next turn of the loop.
    function fireDocumentEvent(type, data, bNoDetach) {
        var event = createEvent(type, data);
        if (bNoDetach) {
            document.dispatchEvent(event);
        } else {
            window.setTimeout(function () { document.dispatchEvent(event); }, 0);
        }
    }

    function fireWindowEvent(type, data) {
        var event = createEvent(type, data);
        window.setTimeout(function () { window.dispatchEvent(event); }, 0);
    }

    // "deviceready" also reaches listeners added after it fired.
    var deviceReadyFired = false;
    var addListener = document.addEventListener;
    document.addEventListener = function (type, listener, options) {
        if (deviceReadyFired && String(type).toLowerCase() === 'deviceready' && listener) {
            window.setTimeout(function () {
                var event = createEvent('deviceready');
                if (typeof listener === 'function') {
                    listener.call(document, event);
                } else if (typeof listener.handleEvent === 'function') {
                    listener.handleEvent(event);
                }
            }, 0);
            return;
        }
        return addListener.call(document, type, listener, options);
    };

    function fireDeviceReady() {
        if (deviceReadyFired) {
            return;
        }
        deviceReadyFired = true;
        document.dispatchEvent(createEvent('deviceready'));
    }

    // --- modules ---------------------------------------------------------------------------------

    var modules = {
        'tessaro/exec': {
            nativeCallback: nativeCallback,
            nativeFetchMessages: nativeFetchMessages,
            nativeEvalAndFetch: nativeEvalAndFetch
        }
    };

    function require(id) {
        if (!Object.prototype.hasOwnProperty.call(modules, id)) {
            throw new Error('module ' + id + ' not found');
        }
        return modules[id];
    }

    function define(id, value) {
        if (Object.prototype.hasOwnProperty.call(modules, id)) {
            throw new Error('module ' + id + ' already defined');
        }
        modules[id] = value;
    }

    window.tessaro = {
        exec: exec,
        require: require,
        define: define,
        fireDocumentEvent: fireDocumentEvent,
        fireWindowEvent: fireWindowEvent,
        plugins: {}
    };

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', function () { window.setTimeout(fireDeviceReady, 0); });
    } else {
        window.setTimeout(fireDeviceReady, 0);
    }
}(window));
