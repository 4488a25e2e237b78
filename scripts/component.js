document.addEventListener('DOMContentLoaded', () => {
    // The dialog has no form element, so neither button can submit anything by itself.
    const modalHtml = `
    <div id="dorvUrlModal" class="dorv-modal">
      <div class="dorv-modal-container">
        <div class="dorv-modal-content">
          <label for="dorvUrlInput">Enter URL to navigate anywhere</label>
          <input type="text" id="dorvUrlInput" />
          <button id="dorvUrlSubmit">Submit</button>
          <button id="dorvUrlClose">Close</button>
        </div>
      </div>
    </div>
  `;

    const modalStyle = `
    .dorv-modal {
      display: none;
      position: fixed;
      z-index: 1000;
      left: 0;
      top: 0;
      width: 100%;
      height: 100%;
      background-color: rgba(0, 0, 0, 0.4);
    }

    .dorv-modal-container {
      display: flex;
      align-items: center;
      justify-content: center;
      width: 100%;
      height: 100%;
    }

    .dorv-modal-content {
      background-color: #fff;
      padding: 20px;
      border-radius: 10px;
      width: 80%;
      max-width: 400px;
      font-size:14px;
      box-shadow: 0 4px 6px rgba(0, 0, 0, 0.1), 0 1px 3px rgba(0, 0, 0, 0.08);
    }

    .dorv-modal-content label {
      display: block;
      color: #11182B;
      margin-bottom: 12px;
      font-weight: bold;
    }

    .dorv-modal-content input[type="text"] {
      width: 90%;
      padding: 8px;
      border: 1px solid #ccc;
      border-radius: 4px;
      font-size: 14px;
      margin-bottom: 12px;
      outline: none;
    }

    .dorv-modal-content button {
      background: #11182B;
      color: #FFF;
      padding: 6px 14px;
      border-radius: 4px;
      cursor: pointer;
      margin-right: 4px;
      font-size:14px;
      border: 1px solid #11182B;
    }

    #dorvUrlClose {
      background: #fff;
      color: #11182B;
    }

    #dorvUrlInput {
      min-width: 320px;
      text-align: left;
      min-height: 30px;
    }
  `;

    const modalDiv = document.createElement('div');
    modalDiv.innerHTML = modalHtml;
    document.body.appendChild(modalDiv);

    const modalStyleElement = document.createElement('style');
    modalStyleElement.textContent = modalStyle;
    document.head.appendChild(modalStyleElement);

    const urlModal = document.getElementById('dorvUrlModal');
    const urlInput = document.getElementById('dorvUrlInput');
    const urlSubmit = document.getElementById('dorvUrlSubmit');
    const urlClose = document.getElementById('dorvUrlClose');

    // The typed text is taken as it is: the web view resolves it against the current page.
    function handleUrlSubmit() {
        const url = urlInput.value;
        if (url) {
            window.location.href = url;
        }
    }

    urlSubmit.addEventListener('click', handleUrlSubmit);

    urlClose.addEventListener('click', function () {
        urlModal.style.display = 'none';
    });

    urlInput.addEventListener('keydown', function (event) {
        if (event.key === 'Enter') {
            handleUrlSubmit();
        }
    });

    document.addEventListener('keydown', function (event) {
        if (event.key === 'Escape' && urlModal.style.display === 'block') {
            urlModal.style.display = 'none';
        }
    });

    window.showUrlModal = function () {
        urlModal.style.display = 'block';
        urlInput.focus();
    };

    function dorvToast(msg) {
        const m = document.createElement('div');
        m.innerHTML = msg;
        m.style.cssText =
            'max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);' +
            'line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;' +
            'right: 28px;z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;';
        document.body.appendChild(m);
        setTimeout(function () {
            const d = 0.5;
            m.style.transition = 'transform ' + d + 's ease-in, opacity ' + d + 's ease-in';
            m.style.opacity = '0';
            setTimeout(function () {
                document.body.removeChild(m);
            }, d * 1000);
        }, 3000);
    }

    window.dorvToast = dorvToast;
});
