"""Content repository: uploads, authenticated downloads and thumbnails, limits."""

import re

from . import versions
from .errors import MatrixError, not_found
from .router import CLIENT_V1, Response
from .state import random_id

MAX_UPLOAD = 50 * 1024 * 1024
SAFE_FILENAME = re.compile(r'[^A-Za-z0-9._ -]')


def register(router):
    @router.route("POST", r"/_matrix/media/(?:v3|r0)/upload")
    def upload(req):
        if len(req.raw_body) > MAX_UPLOAD:
            raise MatrixError(413, "M_TOO_LARGE", "Upload too large")
        media_id = random_id(24)
        content_type = req.headers.get("Content-Type") or "application/octet-stream"
        req.state.media[media_id] = (content_type, req.arg("filename"), bytes(req.raw_body), req.user_id)
        return {"content_uri": f"mxc://{req.state.server_name}/{media_id}"}

    def _find(req, server, media_id):
        item = req.state.media.get(media_id) if server == req.state.server_name else None
        if item is None:
            raise not_found("Media not found")
        return item

    def download(req, server, media_id, file_name=None):
        content_type, stored_name, data, _owner = _find(req, server, media_id)
        name = file_name or stored_name
        headers = {"Cache-Control": "private, max-age=0"}
        if name:
            headers["Content-Disposition"] = 'attachment; filename="%s"' % SAFE_FILENAME.sub("_", name)
        return Response(raw=data, content_type=content_type, headers=headers)

    def authenticated(handler):
        # Authenticated media came with v1.11; older servers only have the legacy endpoints.
        def checked(req, *args):
            if not versions.advertises(req.state, 1, 11, "org.matrix.msc3916.stable"):
                raise versions.unrecognized(req.state)
            return handler(req, *args)
        return checked

    D = CLIENT_V1 + r"/media/download/([^/]+)/([^/]+)"
    router.add("GET", D, authenticated(download))
    router.add("GET", D + r"/([^/]+)", authenticated(download))
    # The legacy endpoints need no access token.
    LD = r"/_matrix/media/(?:v3|r0)/download/([^/]+)/([^/]+)"
    router.add("GET", LD, download, auth=False)
    router.add("GET", LD + r"/([^/]+)", download, auth=False)

    def thumbnail(req, server, media_id):
        content_type, _name, data, _owner = _find(req, server, media_id)
        for dim in ("width", "height"):
            if req.int_arg(dim, 1) <= 0:
                raise MatrixError(400, "M_INVALID_PARAM", f"{dim} must be positive")
        if not content_type.startswith("image/"):
            raise MatrixError(400, "M_UNKNOWN", "Cannot generate thumbnails for this type")
        # No image scaling here: the stored picture stands in for its thumbnail.
        return Response(raw=data, content_type=content_type)

    router.add("GET", CLIENT_V1 + r"/media/thumbnail/([^/]+)/([^/]+)", authenticated(thumbnail))
    router.add("GET", r"/_matrix/media/(?:v3|r0)/thumbnail/([^/]+)/([^/]+)", thumbnail, auth=False)

    def preview(req):
        url = req.arg("url")
        if not url:
            raise MatrixError(400, "M_MISSING_PARAM", "url is required")
        # Nothing is fetched from outside: tests register the previews they expect.
        data = req.state.url_previews.get(url)
        if data is None:
            raise not_found("Could not preview that URL")
        return dict(data)

    router.add("GET", CLIENT_V1 + r"/media/preview_url", preview)
    router.add("GET", r"/_matrix/media/(?:v3|r0)/preview_url", preview)

    def config(req):
        return {"m.upload.size": MAX_UPLOAD}

    router.add("GET", CLIENT_V1 + r"/media/config", config)
    router.add("GET", r"/_matrix/media/(?:v3|r0)/config", config)


MAX_GENERATED = 512 * 1024 * 1024


def register_control(control):
    """POST /_fakehs/media {size, content_type?}: a stored file of any size without uploading it."""

    @control.route("POST", r"/_fakehs/media", auth=False)
    def generate(req):
        body = req.json()
        size = body.get("size")
        if not isinstance(size, int) or isinstance(size, bool) or not 0 <= size <= MAX_GENERATED:
            raise MatrixError(400, "M_INVALID_PARAM", f"size must be 0..{MAX_GENERATED}")
        content_type = body.get("content_type") or "application/octet-stream"
        pattern = bytes(range(256))
        data = (pattern * (size // len(pattern) + 1))[:size]
        media_id = random_id(24)
        req.state.media[media_id] = (content_type, None, data, None)
        return {"content_uri": f"mxc://{req.state.server_name}/{media_id}"}
