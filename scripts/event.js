// Keyboard shortcuts, the drag strip, link and download handling and window openings of every
// page shown in the main window. The top-level names below are global on purpose: the page can
// see and call them.

const shortcuts = {
    ArrowUp: () => scrollTo(0, 0),
    ArrowDown: () => scrollTo(0, document.body.scrollHeight),
    '[': () => window.history.back(),
    ']': () => window.history.forward(),
    r: () => window.location.reload(),
    '-': () => zoomOut(),
    '=': () => zoomIn(),
    '+': () => zoomIn(),
    0: () => setZoom('100%'),
};

function setZoom(zoom) {
    const html = document.getElementsByTagName('html')[0];
    html.style.zoom = zoom;
    window.localStorage.setItem('htmlZoom', zoom);
}

function zoomCommon(zoomChange) {
    const currentZoom = window.localStorage.getItem('htmlZoom') || '100%';
    setZoom(zoomChange(currentZoom));
}

function zoomIn() {
    zoomCommon((currentZoom) => `${Math.min(parseInt(currentZoom) + 10, 200)}%`);
}

function zoomOut() {
    zoomCommon((currentZoom) => `${Math.max(parseInt(currentZoom) - 10, 30)}%`);
}

function handleShortcut(event) {
    if (Object.prototype.hasOwnProperty.call(shortcuts, event.key)) {
        event.preventDefault();
        shortcuts[event.key]();
    }
}

// The whole address is tested, query and fragment included, so "?name=a.pdf" counts as a
// download while ".pdf?x=1" does not.
function isDownloadLink(url) {
    const fileExtensions = [
        '3gp', '7z', 'ai', 'apk', 'avi', 'bmp', 'csv', 'dmg', 'doc', 'docx', 'fla', 'flv', 'gif', 'gz',
        'gzip', 'ico', 'iso', 'indd', 'jar', 'jpeg', 'jpg', 'm3u8', 'mov', 'mp3', 'mp4', 'mpa', 'mpg',
        'mpeg', 'msi', 'odt', 'ogg', 'ogv', 'pdf', 'png', 'ppt', 'pptx', 'psd', 'rar', 'raw', 'rss',
        'svg', 'swf', 'tar', 'tif', 'tiff', 'ts', 'txt', 'wav', 'webm', 'webp', 'wma', 'wmv', 'xls',
        'xlsx', 'xml', 'zip',
    ];
    const downloadLinkPattern = new RegExp(`\\.(${fileExtensions.join('|')})$`, 'i');
    return downloadLinkPattern.test(url);
}

// The site on which no link is ever handed over as a download.
function externalDownLoadLink() {
    const linkList = ['downloads.example.net'];
    return linkList.includes(window.location.hostname);
}

// The site on which every clicked link opens in the default web browser.
function externalTargetLink() {
    const linkList = ['links.example.org'];
    return linkList.includes(window.location.hostname);
}

function setDefaultZoom() {
    const htmlZoom = window.localStorage.getItem('htmlZoom');
    if (htmlZoom) {
        setZoom(htmlZoom);
    }
}

function getFilenameFromUrl(url) {
    const urlPath = new URL(url).pathname;
    return urlPath.substring(urlPath.lastIndexOf('/') + 1);
}

document.addEventListener('DOMContentLoaded', () => {
    const tovix = window.__TOVIX__;
    const appWindow = tovix.window.getCurrent();
    const invoke = tovix.invoke;

    // Created before the element-creation replacement below is installed. If the page already has
    // an element with this id, that one gets the listeners.
    const topDom = document.createElement('div');
    topDom.id = 'pack-top-dom';
    document.body.appendChild(topDom);
    const domEl = document.getElementById('pack-top-dom');

    domEl.addEventListener('touchstart', () => {
        appWindow.startDragging().then(() => {});
    });

    domEl.addEventListener('mousedown', (e) => {
        e.preventDefault();
        // The second press of a double click is left to the dblclick listener.
        if (e.buttons === 1 && e.detail !== 2) {
            appWindow.startDragging().then(() => {});
        }
    });

    domEl.addEventListener('dblclick', () => {
        appWindow.isFullscreen().then((fullscreen) => {
            appWindow.setFullscreen(!fullscreen).then(() => {});
        });
    });

    document.addEventListener('keyup', (event) => {
        if (/windows|linux/i.test(navigator.userAgent) && event.ctrlKey) {
            handleShortcut(event);
        }
        if (/macintosh|mac os x/i.test(navigator.userAgent) && event.metaKey) {
            handleShortcut(event);
        }
    });

    function collectUrlToBlobs() {
        const backupCreateObjectURL = window.URL.createObjectURL;
        window.blobToUrlCaches = new Map();
        // Entries stay after the page revokes the address, so a later click can still read them.
        window.URL.createObjectURL = (blob) => {
            const url = backupCreateObjectURL.call(window.URL, blob);
            window.blobToUrlCaches.set(url, blob);
            return url;
        };
    }

    // The bytes travel as a JSON array of numbers. A preallocated array filled by index is several
    // times faster to build for large files than Array.from over the typed array.
    function toByteList(bytes) {
        const list = new Array(bytes.length);
        for (let i = 0; i < bytes.length; i++) {
            list[i] = bytes[i];
        }
        return list;
    }

    function convertBlobUrlToBinary(blobUrl) {
        return new Promise((resolve) => {
            const blob = window.blobToUrlCaches.get(blobUrl);
            const reader = new FileReader();
            reader.onload = () => {
                resolve(toByteList(new Uint8Array(reader.result)));
            };
            reader.readAsArrayBuffer(blob);
        });
    }

    function downloadFromBlobUrl(blobUrl, filename) {
        convertBlobUrlToBinary(blobUrl).then((binary) => {
            invoke('download_file_by_binary', {
                params: {
                    filename,
                    binary,
                },
            });
        });
    }

    // The payload is decoded as Base64 whatever media type and parameters the address names.
    function downloadFromDataUri(dataURI, filename) {
        const payload = dataURI.split(',')[1];
        if (payload === undefined) {
            throw new Error('data: address without a payload');
        }
        const byteString = atob(payload);
        const binary = new Array(byteString.length);
        for (let i = 0; i < byteString.length; i++) {
            binary[i] = byteString.charCodeAt(i);
        }
        invoke('download_file_by_binary', {
            params: {
                filename,
                binary,
            },
        });
    }

    function detectDownloadByCreateAnchor() {
        const createEle = document.createElement;
        document.createElement = (el) => {
            const element = createEle.call(document, el);
            if (el === 'a') {
                element.addEventListener(
                    'click',
                    (event) => {
                        const url = element.href;
                        const filename = element.download || getFilenameFromUrl(url);
                        if (window.blobToUrlCaches.has(url)) {
                            downloadFromBlobUrl(url, filename);
                        } else if (url.startsWith('data:')) {
                            downloadFromDataUri(url, filename);
                        } else if (isDownloadLink(url) || element.hostname !== window.location.host) {
                            handleExternalLink(event, url);
                        }
                    },
                    true,
                );
            }
            return element;
        };
    }

    function isSpecialDownload(url) {
        return ['blob', 'data'].some((protocol) => url.startsWith(protocol));
    }

    function isDownloadRequired(url, anchorElement, e) {
        return anchorElement.download || e.metaKey || e.ctrlKey || isDownloadLink(url);
    }

    function handleExternalLink(e, url) {
        e.preventDefault();
        tovix.shell.open(url);
    }

    function handleDownloadLink(e, url, filename) {
        e.preventDefault();
        invoke('download_file', {
            params: {
                url,
                filename,
            },
        });
    }

    function detectAnchorElementClick(e) {
        const target = e.target;
        const anchorElement = target && typeof target.closest === 'function' ? target.closest('a') : null;
        if (!anchorElement || !anchorElement.href) {
            return;
        }
        // Links open in this window unless they are taken over below; this also keeps the shell's
        // own rule for "_blank" links from sending them to the browser.
        anchorElement.target = '_self';
        const absoluteUrl = new URL(anchorElement.href).href;
        const filename = anchorElement.download || getFilenameFromUrl(absoluteUrl);

        if (externalTargetLink()) {
            handleExternalLink(e, absoluteUrl);
            return;
        }

        if (
            isDownloadRequired(absoluteUrl, anchorElement, e) &&
            !externalDownLoadLink() &&
            !isSpecialDownload(absoluteUrl)
        ) {
            handleDownloadLink(e, absoluteUrl, filename);
        }
    }

    document.addEventListener('click', detectAnchorElementClick, true);

    collectUrlToBlobs();
    detectDownloadByCreateAnchor();

    const originalWindowOpen = window.open;
    window.open = function (url, name, specs) {
        const features = specs === undefined || specs === null ? '' : String(specs);
        if (name === 'AppleAuthentication') {
            // Left to the page's own window opening alone.
        } else if (features.includes('height=') || features.includes('width=')) {
            location.href = url;
        } else {
            const baseUrl = window.location.origin + window.location.pathname;
            const hrefUrl = new URL(url, baseUrl).href;
            tovix.shell.open(hrefUrl);
        }
        return originalWindowOpen.call(window, url, name, specs);
    };

    try {
        setDefaultZoom();
    } catch (e) {
        console.error(e);
    }

    // Key presses of an input-method composition (key code 229, for instance the Enter that
    // confirms it) must not reach the page's own handlers; the composition itself goes on.
    document.addEventListener(
        'keydown',
        (event) => {
            if (event.keyCode === 229) {
                event.stopPropagation();
            }
        },
        true,
    );
});
